// Compra de un boleto redondo en el sitio de boletos: búsqueda, viaje, pasajero, pago y confirmación.
import { ejecutarCompra } from './comun';

void ejecutarCompra('redondo');
