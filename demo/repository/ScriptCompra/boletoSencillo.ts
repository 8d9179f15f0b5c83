// Compra de un boleto sencillo en el sitio de boletos: búsqueda, viaje, pasajero, pago y confirmación.
import { ejecutarCompra } from './comun';

void ejecutarCompra('sencillo');
