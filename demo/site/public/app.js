// Purchase flow of the demo ticket site: search, trips, passenger, payment, confirmation and an
// optional login. One page; each step is a <section> shown on its own.
'use strict';

const estado = {
  paso: 'busqueda',
  pasoAntesDeLogin: 'busqueda',
  terminales: [],
  busqueda: null,
  resultados: null,
  ida: null,
  regreso: null,
  pasajero: null,
  sesion: null,
};

const PASOS = ['busqueda', 'viajes', 'pasajero', 'pago', 'confirmacion'];
const $ = (selector) => document.querySelector(selector);
const $$ = (selector) => Array.from(document.querySelectorAll(selector));

const moneda = new Intl.NumberFormat('es-MX', { style: 'currency', currency: 'MXN' });
const formatoFecha = new Intl.DateTimeFormat('es-MX', { weekday: 'short', day: 'numeric', month: 'short', year: 'numeric' });

function dinero(valor) {
  return moneda.format(valor) + ' MXN';
}

function textoFecha(texto) {
  if (!texto) return 'Fecha abierta';
  const [a, m, d] = texto.split('-').map(Number);
  return formatoFecha.format(new Date(a, m - 1, d));
}

function fechaIso(fecha) {
  const pad = (n) => String(n).padStart(2, '0');
  return `${fecha.getFullYear()}-${pad(fecha.getMonth() + 1)}-${pad(fecha.getDate())}`;
}

function sumarDias(dias) {
  const hoy = new Date();
  return new Date(hoy.getFullYear(), hoy.getMonth(), hoy.getDate() + dias);
}

function escapar(texto) {
  return String(texto ?? '').replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
}

async function api(metodo, ruta, cuerpo) {
  const opciones = { method: metodo, headers: {} };
  if (cuerpo !== undefined) {
    opciones.headers['Content-Type'] = 'application/json';
    opciones.body = JSON.stringify(cuerpo);
  }
  let respuesta;
  try {
    respuesta = await fetch(ruta, opciones);
  } catch {
    throw new Error('No hay conexión con el servidor. Intenta de nuevo.');
  }
  const datos = await respuesta.json().catch(() => ({}));
  if (!respuesta.ok) throw new Error(datos.error || `Error del servidor (${respuesta.status}).`);
  return datos;
}

function mostrarError(id, mensaje) {
  const caja = document.getElementById(id);
  caja.textContent = mensaje || '';
  caja.hidden = !mensaje;
}

function irA(paso) {
  estado.paso = paso;
  for (const seccion of $$('.paso')) seccion.hidden = seccion.id !== `paso-${paso}`;
  const indice = PASOS.indexOf(paso);
  for (const item of $$('#stepper li')) {
    const i = PASOS.indexOf(item.dataset.paso);
    item.classList.toggle('actual', i === indice);
    item.classList.toggle('hecho', indice >= 0 && i < indice);
  }
  document.body.dataset.paso = paso;
  window.scrollTo(0, 0);
}

function conBotonOcupado(boton, textoOcupado, accion) {
  return async (...args) => {
    const original = boton.textContent;
    boton.disabled = true;
    boton.textContent = textoOcupado;
    try {
      await accion(...args);
    } finally {
      boton.disabled = false;
      if (boton.textContent === textoOcupado) boton.textContent = original;
    }
  };
}

/* ---------- Search ---------- */

function tipoElegido() {
  return $('input[name="tipo"]:checked').value;
}

function actualizarFormularioBusqueda() {
  const tipo = tipoElegido();
  $('#campo-fecha').hidden = tipo === 'abierto';
  $('#campo-regreso').hidden = tipo !== 'redondo';
  $('#nota-abierto').hidden = tipo !== 'abierto';
  $('#campo-venta').classList.toggle('deshabilitada', tipo === 'abierto');
  for (const radio of $$('input[name="venta"]')) radio.disabled = tipo === 'abierto';
}

function configurarAutocompletar(idCampo) {
  const campo = document.getElementById(idCampo);
  const lista = document.getElementById(`sugerencias-${idCampo}`);
  const normalizar = (t) => t.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();

  const pintar = () => {
    const texto = normalizar(campo.value.trim());
    const coincidencias = estado.terminales.filter((t) =>
      !texto || normalizar(t.nombre).includes(texto) || normalizar(t.ciudad).includes(texto));
    lista.innerHTML = coincidencias
      .map((t) => `<li role="option" data-nombre="${escapar(t.nombre)}"><b>${escapar(t.nombre)}</b><span>${escapar(t.ciudad)} · ${escapar(t.codigo)}</span></li>`)
      .join('');
    lista.hidden = coincidencias.length === 0;
  };
  campo.addEventListener('input', pintar);
  campo.addEventListener('focus', pintar);
  campo.addEventListener('blur', () => setTimeout(() => { lista.hidden = true; }, 150));
  lista.addEventListener('mousedown', (evento) => {
    const opcion = evento.target.closest('li');
    if (!opcion) return;
    evento.preventDefault();
    campo.value = opcion.dataset.nombre;
    lista.hidden = true;
    campo.classList.remove('invalido');
  });
}

async function buscar(evento) {
  evento.preventDefault();
  mostrarError('error-busqueda', '');
  const tipo = tipoElegido();
  const parametros = new URLSearchParams({
    tipo,
    origen: $('#origen').value.trim(),
    destino: $('#destino').value.trim(),
    venta: $('input[name="venta"]:checked').value,
  });
  if (tipo !== 'abierto') parametros.set('fecha', $('#fecha').value);
  if (tipo === 'redondo') parametros.set('regreso', $('#regreso').value);
  if (!parametros.get('origen') || !parametros.get('destino')) {
    mostrarError('error-busqueda', 'Indica el origen y el destino del viaje.');
    return;
  }
  try {
    estado.resultados = await api('GET', `/api/viajes?${parametros}`);
  } catch (error) {
    mostrarError('error-busqueda', error.message);
    return;
  }
  estado.busqueda = Object.fromEntries(parametros);
  estado.ida = null;
  estado.regreso = null;
  mostrarViajes('ida');
}

/* ---------- Trips ---------- */

function pintarResumenRuta(tramo) {
  const r = estado.resultados;
  const venta = r.tipo === 'abierto'
    ? '<span class="etiqueta-venta normal">Boleto abierto · 12 meses</span>'
    : r.venta === 'anticipada'
      ? '<span class="etiqueta-venta">Venta Anticipada</span>'
      : '<span class="etiqueta-venta normal">Venta Normal</span>';
  const [desde, hasta] = tramo === 'ida' ? [r.origen, r.destino] : [r.destino, r.origen];
  const fecha = r.tipo === 'abierto' ? 'Sin fecha' : textoFecha(tramo === 'ida' ? r.fecha : r.fechaRegreso);
  const tipos = { sencillo: 'Sencillo', redondo: 'Redondo', abierto: 'Abierto' };
  $('#resumen-ruta').innerHTML = `
    <span class="ruta">${escapar(desde)} → ${escapar(hasta)}</span>
    <span class="dato">Fecha: <b>${escapar(fecha)}</b></span>
    <span class="dato">Boleto: <b>${tipos[r.tipo]}</b></span>
    ${venta}`;
}

function tarjetaViaje(viaje, indice) {
  const claseCss = 'clase-' + viaje.clase.toLowerCase().replace(/\s+/g, '-');
  const horario = viaje.salida
    ? `<div class="horario">
         <div><strong>${viaje.salida}</strong><span class="lugar">${escapar(viaje.origen)}</span></div>
         <div class="linea">${escapar(viaje.duracion)} · ${viaje.kilometros} km</div>
         <div><strong>${viaje.llegada}${viaje.llegaDiaSiguiente ? '<sup>+1</sup>' : ''}</strong><span class="lugar">${escapar(viaje.destino)}</span></div>
       </div>`
    : `<div class="horario">
         <div><strong>${escapar(viaje.origen)}</strong><span class="lugar">${escapar(viaje.origenCiudad)}</span></div>
         <div class="linea">Horario abierto · ${escapar(viaje.duracion)}</div>
         <div><strong>${escapar(viaje.destino)}</strong><span class="lugar">${escapar(viaje.destinoCiudad)}</span></div>
       </div>`;
  const descuento = viaje.precio < viaje.precioNormal
    ? `<s>${dinero(viaje.precioNormal)}</s>` : '';
  const etiqueta = viaje.precio < viaje.precioNormal ? '<small>Venta Anticipada</small>' : '<small>&nbsp;</small>';
  const asientos = viaje.salida
    ? `<span class="asientos${viaje.asientos < 8 ? ' pocos' : ''}">${viaje.asientos} asientos disponibles</span>`
    : '<span class="asientos">Válido 12 meses</span>';
  return `
    <article class="viaje ${claseCss}" data-id="${escapar(viaje.id)}" data-indice="${indice}">
      ${horario}
      <div class="info">
        <span class="insignia">${escapar(viaje.clase)}</span>
        <span class="servicios">${viaje.servicios.map(escapar).join(' · ')}</span>
        ${asientos}
      </div>
      <div class="precio">
        ${descuento}
        <strong>${dinero(viaje.precio)}</strong>
        ${etiqueta}
        <button type="button" class="btn btn-primario btn-seleccionar">Seleccionar</button>
      </div>
    </article>`;
}

function mostrarViajes(tramo) {
  const r = estado.resultados;
  const viajes = tramo === 'ida' ? r.ida : r.regreso;
  pintarResumenRuta(tramo);
  $('#titulo-viajes').textContent = r.tipo === 'abierto'
    ? 'Elige la clase de tu boleto abierto'
    : tramo === 'ida' ? 'Elige tu viaje de ida' : 'Elige tu viaje de regreso';
  const lista = $('#lista-viajes');
  lista.dataset.tramo = tramo;
  lista.innerHTML = viajes.length
    ? viajes.map(tarjetaViaje).join('')
    : '<div class="card vacio">No hay viajes disponibles para esta fecha. Prueba con otro día.</div>';
  irA('viajes');
}

function elegirViaje(evento) {
  const boton = evento.target.closest('.btn-seleccionar');
  if (!boton) return;
  const tarjeta = boton.closest('.viaje');
  const tramo = $('#lista-viajes').dataset.tramo;
  const viajes = tramo === 'ida' ? estado.resultados.ida : estado.resultados.regreso;
  const viaje = viajes[Number(tarjeta.dataset.indice)];
  if (tramo === 'ida') {
    estado.ida = viaje;
    if (estado.resultados.tipo === 'redondo') {
      mostrarViajes('regreso');
      return;
    }
  } else {
    estado.regreso = viaje;
  }
  pintarResumenCompra();
  irA('pasajero');
}

/* ---------- Summary ---------- */

function totalCompra() {
  return (estado.ida ? estado.ida.precio : 0) + (estado.regreso ? estado.regreso.precio : 0);
}

function htmlTramo(titulo, viaje) {
  const cuando = viaje.salida ? `${textoFecha(viaje.fecha)} · ${viaje.salida} h` : 'Fecha y horario abiertos';
  return `<div class="tramo">
      <div class="titulo">${titulo}</div>
      <div class="ruta">${escapar(viaje.origen)} → ${escapar(viaje.destino)}</div>
      <div class="detalle-tramo">${escapar(cuando)} · ${escapar(viaje.clase)}</div>
      <div class="detalle-tramo">${dinero(viaje.precio)}</div>
    </div>`;
}

function pintarResumenCompra() {
  const partes = ['<h3>Resumen de tu compra</h3>'];
  const tipo = estado.resultados.tipo;
  partes.push(htmlTramo(tipo === 'abierto' ? 'Boleto abierto' : 'Ida', estado.ida));
  if (estado.regreso) partes.push(htmlTramo('Regreso', estado.regreso));
  if (estado.pasajero) {
    partes.push(`<div class="tramo"><div class="titulo">Pasajero</div><div class="ruta">${escapar(estado.pasajero.nombre)} ${escapar(estado.pasajero.apellidos)}</div><div class="detalle-tramo">${escapar(estado.pasajero.email)}</div></div>`);
  }
  partes.push(`<div class="linea-total"><span>Total</span><span id="total-compra">${dinero(totalCompra())}</span></div>`);
  for (const aside of $$('.resumen-compra')) aside.innerHTML = partes.join('');
}

/* ---------- Passenger ---------- */

function continuarAlPago(evento) {
  evento.preventDefault();
  const pasajero = {
    nombre: $('#pasajero-nombre').value.trim(),
    apellidos: $('#pasajero-apellidos').value.trim(),
    email: $('#pasajero-email').value.trim(),
    telefono: $('#pasajero-telefono').value.replace(/[\s-]/g, ''),
  };
  const errores = [];
  const marcar = (id, valido) => $(id).classList.toggle('invalido', !valido);
  marcar('#pasajero-nombre', !!pasajero.nombre);
  if (!pasajero.nombre) errores.push('el nombre');
  marcar('#pasajero-apellidos', !!pasajero.apellidos);
  if (!pasajero.apellidos) errores.push('los apellidos');
  const emailValido = /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(pasajero.email);
  marcar('#pasajero-email', emailValido);
  if (!emailValido) errores.push('un correo electrónico válido');
  const telefonoValido = /^\d{10}$/.test(pasajero.telefono);
  marcar('#pasajero-telefono', telefonoValido);
  if (!telefonoValido) errores.push('un teléfono de 10 dígitos');
  if (errores.length) {
    mostrarError('error-pasajero', `Revisa los datos: falta ${[...new Set(errores)].join(', ')}.`);
    return;
  }
  mostrarError('error-pasajero', '');
  estado.pasajero = pasajero;
  pintarResumenCompra();
  $('#btn-pagar').textContent = `Pagar ${dinero(totalCompra())}`;
  irA('pago');
}

/* ---------- Payment ---------- */

function formatearTarjeta() {
  const campo = $('#tarjeta-numero');
  const digitos = campo.value.replace(/\D/g, '').slice(0, 19);
  campo.value = digitos.replace(/(\d{4})(?=\d)/g, '$1 ');
}

async function pagar(evento) {
  evento.preventDefault();
  mostrarError('error-pago', '');
  const pago = {
    tarjeta: $('#tarjeta-numero').value.replace(/[\s-]/g, ''),
    titular: $('#tarjeta-titular').value.trim(),
    vencimiento: $('#tarjeta-vencimiento').value.trim(),
    cvv: $('#tarjeta-cvv').value.trim(),
  };
  try {
    const compra = await api('POST', '/api/compras', {
      tipo: estado.resultados.tipo,
      ida: estado.ida.id,
      regreso: estado.regreso ? estado.regreso.id : null,
      pasajero: estado.pasajero,
      pago,
      cliente: estado.sesion ? estado.sesion.email : null,
    });
    mostrarConfirmacion(compra);
  } catch (error) {
    mostrarError('error-pago', error.message);
    $('#tarjeta-numero').classList.add('invalido');
  }
}

function mostrarConfirmacion(compra) {
  $('#referencia-reserva').textContent = compra.referencia;
  $('#confirmacion-email').textContent = compra.pasajero.email;
  const filas = [
    ['Pasajero', `${compra.pasajero.nombre} ${compra.pasajero.apellidos}`],
    ['Boleto', { sencillo: 'Sencillo', redondo: 'Redondo', abierto: 'Abierto' }[compra.tipo]],
    ['Ida', `${compra.ida.origen} → ${compra.ida.destino} · ${compra.ida.salida ? `${textoFecha(compra.ida.fecha)} ${compra.ida.salida} h` : 'fecha abierta'} · ${compra.ida.clase}`],
  ];
  if (compra.regreso) {
    filas.push(['Regreso', `${compra.regreso.origen} → ${compra.regreso.destino} · ${textoFecha(compra.regreso.fecha)} ${compra.regreso.salida} h · ${compra.regreso.clase}`]);
  }
  if (compra.vigencia) filas.push(['Válido hasta', textoFecha(compra.vigencia)]);
  if (compra.tipo !== 'abierto') filas.push(['Tipo de venta', compra.venta === 'anticipada' ? 'Venta Anticipada' : 'Venta Normal']);
  filas.push(['Pago', `${compra.pago.marca} ${compra.pago.tarjeta}`]);
  if (compra.cliente) filas.push(['Puntos Sendaluz', `+${compra.puntos}`]);
  filas.push(['Total pagado', dinero(compra.total)]);
  $('#detalle-confirmacion').innerHTML = filas
    .map(([k, v]) => `<div class="fila"><span>${escapar(k)}</span><span>${escapar(v)}</span></div>`).join('');
  irA('confirmacion');
}

/* ---------- Login ---------- */

function pintarSesion() {
  const activa = !!estado.sesion;
  $('#btn-iniciar-sesion').hidden = activa;
  $('#usuario-activo').hidden = !activa;
  if (activa) {
    $('#usuario-nombre').textContent = estado.sesion.nombre;
    $('#usuario-inicial').textContent = estado.sesion.nombre.charAt(0).toUpperCase();
  }
}

async function entrar(evento) {
  evento.preventDefault();
  mostrarError('error-login', '');
  try {
    estado.sesion = await api('POST', '/api/sesion', {
      email: $('#login-email').value.trim(),
      password: $('#login-password').value,
    });
  } catch (error) {
    mostrarError('error-login', error.message);
    return;
  }
  $('#login-password').value = '';
  sessionStorage.setItem('sendaluz-sesion', JSON.stringify(estado.sesion));
  pintarSesion();
  if (!$('#pasajero-email').value) $('#pasajero-email').value = estado.sesion.email;
  irA(estado.pasoAntesDeLogin);
}

/* ---------- Start ---------- */

async function iniciar() {
  $('#fecha').value = fechaIso(sumarDias(1));
  $('#fecha').min = fechaIso(sumarDias(0));
  $('#regreso').value = fechaIso(sumarDias(3));
  $('#regreso').min = fechaIso(sumarDias(0));
  try {
    estado.sesion = JSON.parse(sessionStorage.getItem('sendaluz-sesion') || 'null');
  } catch {
    estado.sesion = null;
  }
  pintarSesion();

  for (const radio of $$('input[name="tipo"]')) radio.addEventListener('change', actualizarFormularioBusqueda);
  actualizarFormularioBusqueda();
  configurarAutocompletar('origen');
  configurarAutocompletar('destino');
  $('#btn-intercambiar').addEventListener('click', () => {
    [$('#origen').value, $('#destino').value] = [$('#destino').value, $('#origen').value];
  });
  $('#form-busqueda').addEventListener('submit', conBotonOcupado($('#btn-buscar'), 'Buscando…', buscar));
  $('#lista-viajes').addEventListener('click', elegirViaje);
  $('#btn-volver-busqueda').addEventListener('click', () => irA('busqueda'));
  $('#form-pasajero').addEventListener('submit', continuarAlPago);
  $('#tarjeta-numero').addEventListener('input', formatearTarjeta);
  $('#form-pago').addEventListener('submit', conBotonOcupado($('#btn-pagar'), 'Procesando pago…', pagar));
  for (const boton of $$('[data-volver]')) {
    boton.addEventListener('click', () => {
      if (boton.dataset.volver === 'viajes') mostrarViajes(estado.regreso ? 'regreso' : 'ida');
      else irA(boton.dataset.volver);
    });
  }
  $('#btn-nueva-compra').addEventListener('click', () => {
    $('#form-pago').reset();
    irA('busqueda');
  });
  $('#btn-iniciar-sesion').addEventListener('click', () => {
    if (estado.paso !== 'login') estado.pasoAntesDeLogin = estado.paso;
    irA('login');
  });
  $('#btn-cancelar-login').addEventListener('click', () => irA(estado.pasoAntesDeLogin));
  $('#form-login').addEventListener('submit', conBotonOcupado($('#btn-entrar'), 'Entrando…', entrar));
  $('#btn-cerrar-sesion').addEventListener('click', () => {
    estado.sesion = null;
    sessionStorage.removeItem('sendaluz-sesion');
    pintarSesion();
  });

  try {
    estado.terminales = (await api('GET', '/api/terminales')).terminales;
  } catch (error) {
    mostrarError('error-busqueda', error.message);
  }
  irA('busqueda');
  document.body.dataset.listo = 'si';
}

iniciar();
