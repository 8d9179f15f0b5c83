// Compra de un boleto abierto en el sitio de boletos: búsqueda, viaje, pasajero, pago y confirmación.
import { ejecutarCompra } from './comun';

void ejecutarCompra('abierto');
