// Código compartido por los scripts de compra: lee la configuración de CONFIG_PATH, abre el
// navegador indicado con playwright-core, recorre la compra en el sitio de boletos y guarda una
// captura en EVIDENCE_PATH después de cada paso importante.
//
// Salida: una línea por paso en stdout; código 0 si la compra se confirmó, 1 si algún paso falló
// (el motivo va a stderr y la captura del fallo queda en la carpeta de evidencias).
import { chromium, Browser, Page } from 'playwright-core';
import * as fs from 'fs';
import * as path from 'path';

export type TipoBoleto = 'sencillo' | 'redondo' | 'abierto';

export interface Configuracion {
  chromePath: string;
  url: string;
  browser: { headless: boolean; viewport: { width: number; height: number } };
  search: {
    origin: string;
    destination: string;
    date: { type: string; days: number } | null;
    ventaAnticipada: boolean;
  };
  passenger: { name: string; lastnames: string; email: string; phone: string };
  payment: { cardNumber: string; holder: string; expiry: string; cvv: string };
  login: { enabled: boolean; email: string; password: string } | null;
}

// Un paso de la compra que no salió como se esperaba; su mensaje es para el usuario.
export class PasoFallido extends Error {}

const NOMBRES_BOLETO: Record<TipoBoleto, string> = {
  sencillo: 'Boleto Sencillo',
  redondo: 'Boleto Redondo',
  abierto: 'Boleto Abierto',
};

// Días entre la ida y el regreso de un boleto redondo.
const DIAS_DE_ESTANCIA = 2;
const TIEMPO_LIMITE_MS = 30_000;

// Banderas que necesita Chromium en una red cerrada y cuando corre como root. playwright-core
// abre cada navegador con un perfil nuevo y temporal, que borra al cerrarlo.
const ARGUMENTOS_NAVEGADOR = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--disable-dev-shm-usage',
];

export function paso(texto: string): void {
  console.log(texto);
}

function variableRequerida(nombre: string): string {
  const valor = process.env[nombre];
  if (!valor) throw new PasoFallido(`La variable de entorno ${nombre} no está definida`);
  return valor;
}

function exigir(condicion: boolean, campo: string, esperado: string): void {
  if (!condicion) throw new PasoFallido(`Configuración inválida: "${campo}" debe ser ${esperado}`);
}

function esTexto(valor: unknown): valor is string {
  return typeof valor === 'string';
}

function esObjeto(valor: unknown): valor is Record<string, unknown> {
  return typeof valor === 'object' && valor !== null && !Array.isArray(valor);
}

// Comprueba lo que el script usa; los campos que no conoce se ignoran.
export function validarConfiguracion(datos: unknown): Configuracion {
  exigir(esObjeto(datos), '(raíz)', 'un objeto JSON');
  const c = datos as Record<string, any>;
  exigir(esTexto(c.chromePath) && c.chromePath !== '', 'chromePath', 'un texto no vacío');
  exigir(esTexto(c.url) && /^https?:\/\//.test(c.url), 'url', 'una dirección http o https');
  exigir(esObjeto(c.browser), 'browser', 'un objeto');
  exigir(typeof c.browser.headless === 'boolean', 'browser.headless', 'true o false');
  exigir(esObjeto(c.browser.viewport), 'browser.viewport', 'un objeto');
  for (const lado of ['width', 'height']) {
    const v = c.browser.viewport[lado];
    exigir(Number.isInteger(v) && v >= 200 && v <= 8000, `browser.viewport.${lado}`, 'un entero entre 200 y 8000');
  }
  exigir(esObjeto(c.search), 'search', 'un objeto');
  exigir(esTexto(c.search.origin), 'search.origin', 'un texto');
  exigir(esTexto(c.search.destination), 'search.destination', 'un texto');
  exigir(typeof c.search.ventaAnticipada === 'boolean', 'search.ventaAnticipada', 'true o false');
  if (c.search.date === undefined) c.search.date = null;
  if (c.search.date !== null) {
    exigir(esObjeto(c.search.date), 'search.date', 'un objeto o null');
    exigir(esTexto(c.search.date.type), 'search.date.type', 'un texto');
    exigir(Number.isInteger(c.search.date.days) && c.search.date.days >= 0, 'search.date.days', 'un entero no negativo');
  }
  exigir(esObjeto(c.passenger), 'passenger', 'un objeto');
  for (const campo of ['name', 'lastnames', 'email', 'phone']) exigir(esTexto(c.passenger[campo]), `passenger.${campo}`, 'un texto');
  exigir(esObjeto(c.payment), 'payment', 'un objeto');
  for (const campo of ['cardNumber', 'holder', 'expiry', 'cvv']) exigir(esTexto(c.payment[campo]), `payment.${campo}`, 'un texto');
  if (c.login === undefined) c.login = null;
  if (c.login !== null) {
    exigir(esObjeto(c.login), 'login', 'un objeto o null');
    exigir(typeof c.login.enabled === 'boolean', 'login.enabled', 'true o false');
    exigir(esTexto(c.login.email), 'login.email', 'un texto');
    exigir(esTexto(c.login.password), 'login.password', 'un texto');
  }
  return c as Configuracion;
}

export function leerConfiguracion(ruta: string): Configuracion {
  let texto: string;
  try {
    texto = fs.readFileSync(ruta, 'utf8');
  } catch (error) {
    throw new PasoFallido(`No se pudo leer la configuración ${ruta}: ${(error as Error).message}`);
  }
  let datos: unknown;
  try {
    datos = JSON.parse(texto);
  } catch (error) {
    throw new PasoFallido(`La configuración ${ruta} no es JSON válido: ${(error as Error).message}`);
  }
  return validarConfiguracion(datos);
}

function fechaIso(fecha: Date): string {
  const dos = (n: number) => String(n).padStart(2, '0');
  return `${fecha.getFullYear()}-${dos(fecha.getMonth() + 1)}-${dos(fecha.getDate())}`;
}

function diasDesdeHoy(dias: number): Date {
  const hoy = new Date();
  return new Date(hoy.getFullYear(), hoy.getMonth(), hoy.getDate() + dias);
}

// La fecha de salida según la regla de la configuración; null deja la que propone el sitio.
export function fechaDeSalida(config: Configuracion): Date | null {
  const regla = config.search.date;
  if (regla === null) return null;
  if (regla.type !== 'offset') throw new PasoFallido(`Regla de fecha no soportada: "${regla.type}" (se espera "offset")`);
  return diasDesdeHoy(regla.days);
}

function primeraLinea(error: unknown): string {
  const texto = error instanceof Error ? error.message : String(error);
  return texto.split('\n').find((l) => l.trim() !== '')?.trim() ?? texto;
}

class Compra {
  private navegador: Browser | null = null;
  private pagina: Page | null = null;
  private capturas = 0;

  constructor(
    private readonly tipo: TipoBoleto,
    private readonly config: Configuracion,
    private readonly carpetaEvidencias: string,
  ) {}

  async ejecutar(): Promise<string> {
    await this.abrirNavegador();
    await this.abrirSitio();
    if (this.config.login?.enabled) await this.iniciarSesion();
    await this.buscarViajes();
    await this.elegirViaje('ida');
    if (this.tipo === 'redondo') await this.elegirViaje('regreso');
    await this.llenarPasajero();
    return this.pagar();
  }

  async cerrar(): Promise<void> {
    if (this.navegador) {
      await this.navegador.close().catch(() => undefined);
      this.navegador = null;
    }
  }

  // Captura de la pantalla actual, si todavía hay una página abierta.
  async capturarSiEsPosible(nombre: string): Promise<void> {
    if (!this.pagina || this.pagina.isClosed()) return;
    try {
      await this.capturar(nombre);
    } catch (error) {
      console.error(`No se pudo guardar la captura ${nombre}: ${primeraLinea(error)}`);
    }
  }

  private get page(): Page {
    if (!this.pagina) throw new PasoFallido('El navegador no está abierto');
    return this.pagina;
  }

  private async capturar(nombre: string): Promise<void> {
    this.capturas += 1;
    const archivo = `${String(this.capturas).padStart(2, '0')}_${nombre}.png`;
    await this.page.screenshot({ path: path.join(this.carpetaEvidencias, archivo), fullPage: true });
    paso(`📸 Captura guardada: ${archivo}`);
  }

  private async abrirNavegador(): Promise<void> {
    const { chromePath, browser } = this.config;
    if (!fs.existsSync(chromePath)) throw new PasoFallido(`No se encontró el navegador en: ${chromePath}`);
    const sinPantalla = process.platform === 'linux' && !process.env.DISPLAY && !process.env.WAYLAND_DISPLAY;
    if (!browser.headless && sinPantalla) {
      throw new PasoFallido('El navegador con ventana necesita una pantalla y DISPLAY no está definida: usa "headless": true o ejecuta con xvfb-run');
    }
    paso(`🌐 Abriendo navegador: ${chromePath} (${browser.headless ? 'sin ventana' : 'con ventana'}, ${browser.viewport.width}x${browser.viewport.height})`);
    try {
      this.navegador = await chromium.launch({
        executablePath: chromePath,
        headless: browser.headless,
        args: ARGUMENTOS_NAVEGADOR,
        timeout: 60_000,
      });
    } catch (error) {
      throw new PasoFallido(`No se pudo abrir el navegador: ${primeraLinea(error)}`);
    }
    const contexto = await this.navegador.newContext({
      viewport: { width: browser.viewport.width, height: browser.viewport.height },
      locale: 'es-MX',
    });
    this.pagina = await contexto.newPage();
    this.pagina.setDefaultTimeout(TIEMPO_LIMITE_MS);
  }

  private async abrirSitio(): Promise<void> {
    paso(`🔗 Abriendo sitio: ${this.config.url}`);
    try {
      await this.page.goto(this.config.url, { waitUntil: 'domcontentloaded' });
      await this.page.waitForSelector('body[data-listo="si"]');
    } catch (error) {
      throw new PasoFallido(`No se pudo abrir el sitio ${this.config.url}: ${primeraLinea(error)}`);
    }
    paso('✓ Sitio cargado');
    await this.capturar('pagina_inicio');
  }

  // Espera a que aparezca el paso esperado o el mensaje de error del formulario.
  private async esperarPasoOError(pasoEsperado: string, selectorError: string): Promise<string | null> {
    const p = this.page;
    await p.waitForSelector(`body[data-paso="${pasoEsperado}"], ${selectorError}:not([hidden])`);
    const error = p.locator(`${selectorError}:not([hidden])`);
    if ((await error.count()) > 0) return (await error.innerText()).trim();
    return null;
  }

  private async iniciarSesion(): Promise<void> {
    const login = this.config.login!;
    paso(`🔐 Iniciando sesión como ${login.email}`);
    const p = this.page;
    await p.click('#btn-iniciar-sesion');
    await p.fill('#login-email', login.email);
    await p.fill('#login-password', login.password);
    await p.click('#btn-entrar');
    const error = await this.esperarPasoOError('busqueda', '#error-login');
    if (error !== null) {
      await this.capturar('inicio_sesion_rechazado');
      throw new PasoFallido(`Inicio de sesión rechazado: ${error}`);
    }
    paso(`✓ Sesión iniciada: ${(await p.innerText('#usuario-nombre')).trim()}`);
    await this.capturar('sesion_iniciada');
  }

  private async elegirTerminal(campo: '#origen' | '#destino', nombre: string): Promise<void> {
    const p = this.page;
    await p.fill(campo, nombre);
    const sugerencia = p.locator(`#sugerencias-${campo.slice(1)} li`).filter({ hasText: nombre }).first();
    if ((await sugerencia.count()) > 0 && (await sugerencia.isVisible())) await sugerencia.click();
    else await p.press(campo, 'Tab');
  }

  private async buscarViajes(): Promise<void> {
    const { search } = this.config;
    const p = this.page;
    paso(`🎫 Tipo de boleto: ${NOMBRES_BOLETO[this.tipo]}`);
    await p.click(`.segmentado label:has(input[value="${this.tipo}"])`);
    paso(`📍 Ruta: ${search.origin} → ${search.destination}`);
    await this.elegirTerminal('#origen', search.origin);
    await this.elegirTerminal('#destino', search.destination);

    if (this.tipo === 'abierto') {
      paso('📅 Boleto abierto: sin fecha ni tipo de venta');
    } else {
      const salida = fechaDeSalida(this.config);
      if (salida) {
        await p.fill('#fecha', fechaIso(salida));
        const dias = search.date!.days;
        paso(`📅 Fecha de salida: ${fechaIso(salida)} (${dias} ${dias === 1 ? 'día' : 'días'} de anticipación)`);
        if (this.tipo === 'redondo') {
          const regreso = new Date(salida.getFullYear(), salida.getMonth(), salida.getDate() + DIAS_DE_ESTANCIA);
          await p.fill('#regreso', fechaIso(regreso));
          paso(`📅 Fecha de regreso: ${fechaIso(regreso)}`);
        }
      } else {
        paso(`📅 Sin regla de fecha: se usa la fecha que propone el sitio (${await p.inputValue('#fecha')})`);
      }
      const venta = search.ventaAnticipada ? 'anticipada' : 'normal';
      await p.click(`#campo-venta label:has(input[value="${venta}"])`);
      paso(`💲 Tipo de venta: ${search.ventaAnticipada ? 'Venta Anticipada' : 'Venta Normal'}`);
    }
    await this.capturar('busqueda');

    paso('🔍 Buscando viajes...');
    await p.click('#btn-buscar');
    const error = await this.esperarPasoOError('viajes', '#error-busqueda');
    if (error !== null) {
      await this.capturar('busqueda_rechazada');
      throw new PasoFallido(`Búsqueda rechazada: ${error}`);
    }
  }

  private async elegirViaje(tramo: 'ida' | 'regreso'): Promise<void> {
    const p = this.page;
    await p.waitForFunction((t) => document.querySelector('#lista-viajes')?.getAttribute('data-tramo') === t, tramo);
    const viajes = p.locator('#lista-viajes .viaje');
    const cantidad = await viajes.count();
    if (cantidad === 0) {
      await this.capturar(`sin_viajes_${tramo}`);
      throw new PasoFallido(`No hay viajes disponibles de ${tramo}`);
    }
    const viaje = viajes.first();
    const texto = async (selector: string) => ((await viaje.locator(selector).first().textContent()) ?? '').trim();
    const horario = this.tipo === 'abierto' ? 'horario abierto' : await texto('.horario strong');
    const clase = await texto('.insignia');
    const precio = await texto('.precio strong');
    paso(`✓ ${cantidad} opciones de ${tramo}; se elige: ${horario} · ${clase} · ${precio}`);
    await this.capturar(`viajes_${tramo}`);
    await viaje.locator('.btn-seleccionar').click();
  }

  private async llenarPasajero(): Promise<void> {
    const { passenger } = this.config;
    const p = this.page;
    await p.waitForSelector('body[data-paso="pasajero"]');
    paso(`👤 Pasajero: ${passenger.name} ${passenger.lastnames}`);
    await p.fill('#pasajero-nombre', passenger.name);
    await p.fill('#pasajero-apellidos', passenger.lastnames);
    await p.fill('#pasajero-email', passenger.email);
    await p.fill('#pasajero-telefono', passenger.phone);
    await this.capturar('datos_pasajero');
    await p.click('#btn-continuar-pago');
    const error = await this.esperarPasoOError('pago', '#error-pasajero');
    if (error !== null) {
      await this.capturar('pasajero_rechazado');
      throw new PasoFallido(`Datos del pasajero rechazados: ${error}`);
    }
  }

  private async pagar(): Promise<string> {
    const { payment } = this.config;
    const p = this.page;
    paso(`💳 Pagando con tarjeta terminación ${payment.cardNumber.replace(/\D/g, '').slice(-4)}`);
    await p.fill('#tarjeta-numero', payment.cardNumber);
    await p.fill('#tarjeta-titular', payment.holder);
    await p.fill('#tarjeta-vencimiento', payment.expiry);
    await p.fill('#tarjeta-cvv', payment.cvv);
    await this.capturar('datos_pago');
    await p.click('#btn-pagar');
    const error = await this.esperarPasoOError('confirmacion', '#error-pago');
    if (error !== null) {
      await this.capturar('pago_rechazado');
      throw new PasoFallido(error);
    }
    const referencia = (await p.innerText('#referencia-reserva')).trim();
    const total = (await p.locator('#detalle-confirmacion .fila').last().innerText()).replace(/\s+/g, ' ').trim();
    paso(`✓ Compra confirmada. Referencia de reserva: ${referencia}`);
    paso(`   ${total}`);
    await this.capturar('confirmacion');
    return referencia;
  }
}

// Punto de entrada de cada script: recorre la compra y fija el código de salida.
export async function ejecutarCompra(tipo: TipoBoleto): Promise<void> {
  const inicio = Date.now();
  let compra: Compra | null = null;
  paso(`🚀 Iniciando compra: ${NOMBRES_BOLETO[tipo]}`);
  try {
    const rutaConfiguracion = variableRequerida('CONFIG_PATH');
    const carpetaEvidencias = variableRequerida('EVIDENCE_PATH');
    const config = leerConfiguracion(rutaConfiguracion);
    paso(`📄 Configuración: ${rutaConfiguracion}`);
    fs.mkdirSync(carpetaEvidencias, { recursive: true });
    paso(`📁 Evidencias: ${carpetaEvidencias}`);
    compra = new Compra(tipo, config, carpetaEvidencias);
    const referencia = await compra.ejecutar();
    paso(`✅ ${NOMBRES_BOLETO[tipo]} comprado (${referencia}) en ${((Date.now() - inicio) / 1000).toFixed(1)} s`);
    process.exitCode = 0;
  } catch (error) {
    if (!(error instanceof PasoFallido) && compra) await compra.capturarSiEsPosible('error');
    const mensaje = error instanceof PasoFallido ? error.message : `Error inesperado: ${primeraLinea(error)}`;
    console.error(`❌ ${mensaje}`);
    paso(`❌ La compra de ${NOMBRES_BOLETO[tipo]} falló`);
    process.exitCode = 1;
  } finally {
    if (compra) await compra.cerrar();
  }
}
