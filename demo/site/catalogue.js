// The demo company's data and rules: terminals, timetables, fares, login and payment checks.
// Everything is computed from the request, so the server keeps no timetable state.
'use strict';

class RequestError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

// name, city, code, latitude, longitude
const TERMINALS = [
  ['Tapo', 'Ciudad de México', 'TAP', 19.429, -99.113],
  ['Norte', 'Ciudad de México', 'CNN', 19.479, -99.141],
  ['Capu', 'Puebla', 'CAP', 19.073, -98.195],
  ['Tehuacán', 'Tehuacán', 'TEH', 18.463, -97.393],
  ['Oaxaca', 'Oaxaca', 'OAX', 17.067, -96.721],
  ['Córdoba', 'Córdoba', 'COR', 18.884, -96.933],
  ['Orizaba', 'Orizaba', 'ORI', 18.851, -97.099],
  ['Xalapa', 'Xalapa', 'XAL', 19.540, -96.910],
  ['Veracruz', 'Veracruz', 'VER', 19.173, -96.134],
  ['Villahermosa', 'Villahermosa', 'VSA', 17.989, -92.947],
  ['Mérida', 'Mérida', 'MID', 20.967, -89.623],
  ['Cancún', 'Cancún', 'CUN', 21.161, -86.851],
].map(([nombre, ciudad, codigo, lat, lon]) => ({ nombre, ciudad, codigo, lat, lon }));

const CLASSES = [
  { codigo: 'P', nombre: 'Primera', factor: 1.0, servicios: ['Wi-Fi', 'Baño', 'Aire acondicionado'] },
  { codigo: 'E', nombre: 'Ejecutivo', factor: 1.35, servicios: ['Wi-Fi', 'Asientos reclinables', 'Snack'] },
  { codigo: 'L', nombre: 'Luz Plus', factor: 1.7, servicios: ['Wi-Fi', 'Asientos cama', 'Pantalla individual'] },
];

const DEPARTURES = ['05:45', '07:30', '09:15', '11:00', '13:30', '16:00', '18:45', '21:30', '22:45'];
const ADVANCE_SALE_MIN_DAYS = 3;
const ADVANCE_SALE_DISCOUNT = 0.2;
const MAX_DAYS_AHEAD = 180;
const OPEN_TICKET_MONTHS = 12;
// Cards that the demo bank declines even though they are well formed.
const DECLINED_CARDS = new Map([
  ['4000000000000002', 'Pago rechazado: la tarjeta fue declinada por el banco emisor.'],
  ['4000000000009995', 'Pago rechazado: fondos insuficientes.'],
  ['4000000000000069', 'Pago rechazado: la tarjeta está reportada como vencida por el banco.'],
]);

function normalize(text) {
  return String(text ?? '').normalize('NFD').replace(/[\u0300-\u036f]/g, '').trim().toLowerCase();
}

function terminals() {
  return TERMINALS.map(({ nombre, ciudad, codigo }) => ({ nombre, ciudad, codigo }));
}

function findTerminal(name, role) {
  const wanted = normalize(name);
  if (!wanted) throw new RequestError(400, `Indica la terminal de ${role}.`);
  const found = TERMINALS.find((t) => normalize(t.nombre) === wanted || normalize(t.codigo) === wanted);
  if (!found) throw new RequestError(400, `No encontramos la terminal de ${role} «${String(name).slice(0, 40)}».`);
  return found;
}

function kilometres(a, b) {
  const rad = Math.PI / 180;
  const dLat = (b.lat - a.lat) * rad;
  const dLon = (b.lon - a.lon) * rad;
  const h = Math.sin(dLat / 2) ** 2 + Math.cos(a.lat * rad) * Math.cos(b.lat * rad) * Math.sin(dLon / 2) ** 2;
  // Roads are about a third longer than the straight line.
  return Math.round(2 * 6371 * Math.asin(Math.sqrt(h)) * 1.35) + 20;
}

function routeHash(text) {
  let hash = 2166136261;
  for (const ch of text) hash = Math.imul(hash ^ ch.charCodeAt(0), 16777619) >>> 0;
  return hash;
}

function toDateText(date) {
  const pad = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

function parseDate(text, label) {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(text ?? ''));
  const date = match ? new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3])) : null;
  if (!date || toDateText(date) !== text) throw new RequestError(400, `La ${label} no es válida.`);
  return date;
}

function daysBetween(from, to) {
  const start = new Date(from.getFullYear(), from.getMonth(), from.getDate());
  return Math.round((to - start) / 86400000);
}

function minutesOf(hhmm) {
  const [h, m] = hhmm.split(':').map(Number);
  return h * 60 + m;
}

function clockText(minutes) {
  const m = ((minutes % 1440) + 1440) % 1440;
  return `${String(Math.floor(m / 60)).padStart(2, '0')}:${String(m % 60).padStart(2, '0')}`;
}

function durationText(minutes) {
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  return m ? `${h} h ${m} min` : `${h} h`;
}

function roundFare(value) {
  return Math.max(95, Math.round(value / 5) * 5);
}

function baseFare(origin, destination) {
  return 60 + kilometres(origin, destination) * 1.25;
}

function buildTrip(origin, destination, dateText, departure, travelClass, advanceSale) {
  const km = kilometres(origin, destination);
  const travelMinutes = Math.round(km / 72 * 60 / 5) * 5 + 15;
  const normal = roundFare(baseFare(origin, destination) * travelClass.factor);
  const price = advanceSale ? roundFare(normal * (1 - ADVANCE_SALE_DISCOUNT)) : normal;
  const seed = routeHash(`${origin.codigo}${destination.codigo}${dateText}${departure}${travelClass.codigo}`);
  const open = departure === null;
  return {
    id: [origin.codigo, destination.codigo, open ? 'ABIERTO' : dateText, open ? '' : departure.replace(':', ''),
      travelClass.codigo, advanceSale ? 'A' : 'N'].join('-'),
    origen: origin.nombre,
    origenCiudad: origin.ciudad,
    destino: destination.nombre,
    destinoCiudad: destination.ciudad,
    fecha: open ? null : dateText,
    salida: open ? null : departure,
    llegada: open ? null : clockText(minutesOf(departure) + travelMinutes),
    llegaDiaSiguiente: open ? false : minutesOf(departure) + travelMinutes >= 1440,
    duracion: durationText(travelMinutes),
    kilometros: km,
    clase: travelClass.nombre,
    servicios: travelClass.servicios,
    precio: price,
    precioNormal: normal,
    asientos: 3 + (seed % 38),
  };
}

function timetable(origin, destination, date, advanceSale, now) {
  const dateText = toDateText(date);
  const sameDay = daysBetween(now, date) === 0;
  const nowMinutes = now.getHours() * 60 + now.getMinutes();
  const offset = routeHash(origin.codigo + destination.codigo) % 4 * 5;
  return DEPARTURES.map((time, index) => clockText(minutesOf(time) + offset))
    .filter((time) => !sameDay || minutesOf(time) > nowMinutes + 30)
    .map((time, index) => buildTrip(origin, destination, dateText, time, CLASSES[(index + offset) % CLASSES.length], advanceSale));
}

function saleKind(value) {
  if (value === 'anticipada' || value === 'normal') return value;
  throw new RequestError(400, 'Elige el tipo de venta: Venta Anticipada o Venta Normal.');
}

function ticketKind(value) {
  if (value === 'sencillo' || value === 'redondo' || value === 'abierto') return value;
  throw new RequestError(400, 'Elige el tipo de boleto: sencillo, redondo o abierto.');
}

function checkTravelDate(date, now, advanceSale, label) {
  const ahead = daysBetween(now, date);
  if (ahead < 0) throw new RequestError(400, `La ${label} no puede ser anterior a hoy.`);
  if (ahead > MAX_DAYS_AHEAD) throw new RequestError(400, `Solo vendemos boletos con hasta ${MAX_DAYS_AHEAD} días de anticipación.`);
  if (advanceSale && ahead < ADVANCE_SALE_MIN_DAYS) {
    throw new RequestError(400, `La Venta Anticipada requiere viajar con al menos ${ADVANCE_SALE_MIN_DAYS} días de anticipación; elige Venta Normal u otra fecha.`);
  }
}

function searchTrips(params, now) {
  const tipo = ticketKind(params.tipo);
  const origin = findTerminal(params.origen, 'origen');
  const destination = findTerminal(params.destino, 'destino');
  if (origin === destination) throw new RequestError(400, 'El origen y el destino deben ser distintos.');

  if (tipo === 'abierto') {
    const trips = CLASSES.map((c) => buildTrip(origin, destination, null, null, c, false));
    return { tipo, venta: 'normal', origen: origin.nombre, destino: destination.nombre, vigenciaMeses: OPEN_TICKET_MONTHS, ida: trips, regreso: [] };
  }

  const venta = saleKind(params.venta);
  const advanceSale = venta === 'anticipada';
  const date = parseDate(params.fecha, 'fecha de salida');
  checkTravelDate(date, now, advanceSale, 'fecha de salida');
  const result = {
    tipo, venta, origen: origin.nombre, destino: destination.nombre, fecha: toDateText(date),
    ida: timetable(origin, destination, date, advanceSale, now), regreso: [],
  };
  if (tipo === 'redondo') {
    const back = parseDate(params.regreso, 'fecha de regreso');
    if (back < date) throw new RequestError(400, 'La fecha de regreso debe ser igual o posterior a la de salida.');
    checkTravelDate(back, now, advanceSale, 'fecha de regreso');
    result.regreso = timetable(destination, origin, back, advanceSale, now);
    result.fechaRegreso = toDateText(back);
  }
  return result;
}

// Rebuilds a trip from its id, so prices never come from the browser.
function tripFromId(id, now) {
  const parts = String(id ?? '').split('-');
  const invalid = new RequestError(400, 'El viaje seleccionado ya no está disponible; busca de nuevo.');
  if (parts.length < 6) throw invalid;
  const [from, to] = parts;
  const [classCode, saleCode] = parts.slice(-2);
  const origin = TERMINALS.find((t) => t.codigo === from);
  const destination = TERMINALS.find((t) => t.codigo === to);
  const travelClass = CLASSES.find((c) => c.codigo === classCode);
  if (!origin || !destination || origin === destination || !travelClass || !['A', 'N'].includes(saleCode)) throw invalid;
  if (parts[2] === 'ABIERTO') {
    if (parts.length !== 6 || saleCode !== 'N') throw invalid;
    return buildTrip(origin, destination, null, null, travelClass, false);
  }
  if (parts.length !== 8) throw invalid;
  const date = parseDate(`${parts[2]}-${parts[3]}-${parts[4]}`, 'fecha del viaje');
  checkTravelDate(date, now, saleCode === 'A', 'fecha del viaje');
  const trip = timetable(origin, destination, date, saleCode === 'A', now).find((t) => t.id === id);
  if (!trip) throw invalid;
  return trip;
}

const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

function requiredText(value, message, maxLength = 80) {
  const text = String(value ?? '').trim();
  if (!text || text.length > maxLength) throw new RequestError(400, message);
  return text;
}

function checkPassenger(p) {
  const passenger = p && typeof p === 'object' ? p : {};
  const nombre = requiredText(passenger.nombre, 'Escribe el nombre del pasajero.');
  const apellidos = requiredText(passenger.apellidos, 'Escribe los apellidos del pasajero.');
  const email = requiredText(passenger.email, 'Escribe un correo electrónico válido.', 120);
  if (!EMAIL_PATTERN.test(email)) throw new RequestError(400, 'Escribe un correo electrónico válido.');
  const telefono = String(passenger.telefono ?? '').replace(/[\s-]/g, '');
  if (!/^\d{10}$/.test(telefono)) throw new RequestError(400, 'El teléfono debe tener 10 dígitos.');
  return { nombre, apellidos, email, telefono };
}

function checkPayment(p, now) {
  const payment = p && typeof p === 'object' ? p : {};
  const card = String(payment.tarjeta ?? '').replace(/[\s-]/g, '');
  if (!/^\d{13,19}$/.test(card)) throw new RequestError(402, 'Pago rechazado: el número de tarjeta no es válido.');
  requiredText(payment.titular, 'Pago rechazado: escribe el nombre del titular de la tarjeta.');
  const expiry = /^(\d{2})\/(\d{4})$/.exec(String(payment.vencimiento ?? '').trim());
  const month = expiry ? Number(expiry[1]) : 0;
  if (!expiry || month < 1 || month > 12) throw new RequestError(402, 'Pago rechazado: la fecha de vencimiento debe tener la forma MM/AAAA.');
  const year = Number(expiry[2]);
  if (year < now.getFullYear() || (year === now.getFullYear() && month < now.getMonth() + 1)) {
    throw new RequestError(402, 'Pago rechazado: la tarjeta está vencida.');
  }
  if (!/^\d{3,4}$/.test(String(payment.cvv ?? ''))) throw new RequestError(402, 'Pago rechazado: el código de seguridad (CVV) no es válido.');
  const declined = DECLINED_CARDS.get(card);
  if (declined) throw new RequestError(402, declined);
  return { tarjeta: '•••• ' + card.slice(-4), marca: card.startsWith('4') ? 'Visa' : card.startsWith('5') ? 'Mastercard' : 'Tarjeta' };
}

function login(body) {
  const email = String(body.email ?? '').trim();
  const password = String(body.password ?? '');
  // The demo accepts any well-formed account: it only shows that the purchase flow can log in.
  if (!EMAIL_PATTERN.test(email) || password.length < 6) {
    throw new RequestError(401, 'Correo o contraseña incorrectos.');
  }
  const nombre = email.split('@')[0].split(/[._-]+/).filter(Boolean)
    .map((parte) => parte.charAt(0).toUpperCase() + parte.slice(1)).join(' ');
  return { email, nombre };
}

function purchase(body, now) {
  const tipo = ticketKind(body.tipo);
  const outbound = tripFromId(body.ida, now);
  if ((tipo === 'abierto') !== (outbound.fecha === null)) throw new RequestError(400, 'El viaje no corresponde al tipo de boleto.');
  let inbound = null;
  if (tipo === 'redondo') {
    inbound = tripFromId(body.regreso, now);
    if (inbound.origen !== outbound.destino || inbound.destino !== outbound.origen || inbound.fecha < outbound.fecha) {
      throw new RequestError(400, 'El viaje de regreso no corresponde al de ida.');
    }
  }
  const pasajero = checkPassenger(body.pasajero);
  const pago = checkPayment(body.pago, now);
  const total = outbound.precio + (inbound ? inbound.precio : 0);
  const cliente = body.cliente && EMAIL_PATTERN.test(String(body.cliente)) ? String(body.cliente) : null;
  return {
    tipo,
    venta: outbound.id.endsWith('-A') ? 'anticipada' : 'normal',
    ida: outbound,
    regreso: inbound,
    pasajero,
    pago,
    total,
    cliente,
    puntos: cliente ? Math.floor(total / 10) : 0,
    vigencia: tipo === 'abierto' ? toDateText(new Date(now.getFullYear() + 1, now.getMonth(), now.getDate())) : null,
  };
}

module.exports = { RequestError, terminals, searchTrips, login, purchase };
