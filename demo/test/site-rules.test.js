// Rules of the demo ticket site that the purchase scripts and their screenshots rely on.
// Run with: node --test demo/test/
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const catalogue = require('../site/catalogue');

const NOW = new Date(2026, 11, 14, 10, 0);
const dayText = (days) => {
  const d = new Date(NOW.getFullYear(), NOW.getMonth(), NOW.getDate() + days);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};
const passenger = { nombre: 'Nombre', apellidos: 'Apellidos', email: 'qa.pruebas@sendaluz.com', telefono: '5512345678' };
const card = (tarjeta, vencimiento = '11/2030') => ({ tarjeta, titular: 'NOMBRE EN TARJETA', vencimiento, cvv: '947' });

function refusal(fn) {
  try {
    fn();
  } catch (error) {
    assert.ok(error instanceof catalogue.RequestError, `unexpected ${error}`);
    return error;
  }
  assert.fail('no refusal');
}

test('advance sale needs three days; normal sale accepts today; names match without case or accents', () => {
  const search = (venta, days) => catalogue.searchTrips({ tipo: 'sencillo', origen: 'tapo', destino: 'CAPU', venta, fecha: dayText(days) }, NOW);
  assert.match(refusal(() => search('anticipada', 2)).message, /Venta Anticipada requiere/);
  const advance = search('anticipada', 3);
  assert.ok(advance.ida.length > 0);
  assert.ok(advance.ida.every((t) => t.precio < t.precioNormal));
  const today = search('normal', 0);
  assert.ok(today.ida.every((t) => t.salida > '10:30' && t.precio === t.precioNormal));
  assert.equal(catalogue.searchTrips({ tipo: 'abierto', origen: 'Cordoba', destino: 'Mérida' }, NOW).ida.length, 3);
  assert.match(refusal(() => search('normal', -1)).message, /anterior a hoy/);
  assert.match(refusal(() => catalogue.searchTrips({ tipo: 'sencillo', origen: 'Tapo', destino: 'Marte', venta: 'normal', fecha: dayText(1) }, NOW)).message, /Marte/);
});

test('round trip: the return list runs the other way and may not be earlier', () => {
  const params = { tipo: 'redondo', origen: 'Tapo', destino: 'Capu', venta: 'normal', fecha: dayText(5), regreso: dayText(7) };
  const result = catalogue.searchTrips(params, NOW);
  assert.equal(result.regreso[0].origen, 'Capu');
  const booking = catalogue.purchase({ tipo: 'redondo', ida: result.ida[0].id, regreso: result.regreso[0].id, pasajero: passenger, pago: card('4907315528614072') }, NOW);
  assert.equal(booking.total, result.ida[0].precio + result.regreso[0].precio);
  assert.match(refusal(() => catalogue.searchTrips({ ...params, regreso: dayText(4) }, NOW)).message, /regreso debe ser/);
});

test('payment: the default test card passes, refused and malformed cards give a visible reason', () => {
  const trip = catalogue.searchTrips({ tipo: 'sencillo', origen: 'Tapo', destino: 'Capu', venta: 'anticipada', fecha: dayText(5) }, NOW).ida[0];
  const buy = (pago) => catalogue.purchase({ tipo: 'sencillo', ida: trip.id, pasajero: passenger, pago }, NOW);
  assert.equal(buy(card('4907 3155 2861 4072')).pago.tarjeta, '•••• 4072');
  const cases = [
    [card('4000000000000002'), /declinada/],
    [card('4000000000009995'), /fondos insuficientes/],
    [card('1234'), /número de tarjeta/],
    [card('4907315528614072', '11/2025'), /vencida/],
    [card('4907315528614072', '13/2030'), /MM\/AAAA/],
    [{ ...card('4907315528614072'), cvv: '9' }, /CVV/],
  ];
  for (const [pago, reason] of cases) {
    const error = refusal(() => buy(pago));
    assert.equal(error.status, 402);
    assert.match(error.message, /^Pago rechazado: /);
    assert.match(error.message, reason);
  }
});

test('prices come from the trip id, never from the browser; a forged id is refused', () => {
  const trip = catalogue.searchTrips({ tipo: 'sencillo', origen: 'Tapo', destino: 'Capu', venta: 'normal', fecha: dayText(1) }, NOW).ida[0];
  const buy = (ida) => catalogue.purchase({ tipo: 'sencillo', ida, pasajero: passenger, pago: card('4907315528614072'), precio: 1 }, NOW);
  assert.equal(buy(trip.id).total, trip.precio);
  // Advance-sale price for a trip tomorrow: refused like the search.
  assert.match(refusal(() => buy(trip.id.replace(/-N$/, '-A'))).message, /Venta Anticipada/);
  assert.match(refusal(() => buy(trip.id.replace(/-\d{4}-([A-Z])-N$/, '-0001-$1-N'))).message, /ya no está disponible/);
  assert.match(refusal(() => buy('TAP-CAP-ABIERTO--P-N')).message, /no corresponde/);
});

test('login accepts a well-formed account and names it after the address', () => {
  assert.deepEqual(catalogue.login({ email: 'qa.pruebas@sendaluz.com', password: 'kestrune' }), { email: 'qa.pruebas@sendaluz.com', nombre: 'Qa Pruebas' });
  assert.equal(refusal(() => catalogue.login({ email: 'qa.pruebas@sendaluz.com', password: '123' })).status, 401);
  assert.equal(refusal(() => catalogue.login({ email: 'sin-arroba', password: 'kestrune' })).status, 401);
});
