#!/usr/bin/env node
// Demo ticket web application of Sendaluz: the static pages of public/ plus a small JSON API
// (terminals, trips, login, purchase). Node's built-in modules only; listens on 127.0.0.1.
'use strict';

const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const catalogue = require('./catalogue');

const HOST = '127.0.0.1';
const PORT = Number(process.env.SENDALUZ_DEMO_SITE_PORT || 8931);
const PUBLIC_DIR = path.join(__dirname, 'public');
const MAX_BODY_BYTES = 64 * 1024;

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
};

const bookings = new Map();

function sendJson(res, status, body) {
  const text = JSON.stringify(body);
  res.writeHead(status, {
    'Content-Type': 'application/json; charset=utf-8',
    'Content-Length': Buffer.byteLength(text),
    'Cache-Control': 'no-store',
  });
  res.end(text);
}

function readJsonBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY_BYTES) {
        reject(new catalogue.RequestError(413, 'La solicitud es demasiado grande.'));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => {
      try {
        const value = JSON.parse(Buffer.concat(chunks).toString('utf8') || '{}');
        if (value === null || typeof value !== 'object' || Array.isArray(value)) throw new Error('no object');
        resolve(value);
      } catch {
        reject(new catalogue.RequestError(400, 'La solicitud no es un JSON válido.'));
      }
    });
    req.on('error', reject);
  });
}

function serveStatic(req, res, pathname) {
  let relative;
  try {
    relative = pathname === '/' ? 'index.html' : decodeURIComponent(pathname).replace(/^\/+/, '');
  } catch {
    sendJson(res, 400, { error: 'Ruta no válida' });
    return;
  }
  const filePath = path.resolve(PUBLIC_DIR, relative);
  // Only files inside public/ are served, whatever the request path holds.
  if (!filePath.startsWith(PUBLIC_DIR + path.sep)) {
    sendJson(res, 404, { error: 'No encontrado' });
    return;
  }
  fs.stat(filePath, (statError, stat) => {
    if (statError || !stat.isFile()) {
      sendJson(res, 404, { error: 'No encontrado' });
      return;
    }
    res.writeHead(200, {
      'Content-Type': CONTENT_TYPES[path.extname(filePath)] || 'application/octet-stream',
      'Content-Length': stat.size,
      'Cache-Control': 'no-cache',
    });
    if (req.method === 'HEAD') {
      res.end();
      return;
    }
    fs.createReadStream(filePath).pipe(res);
  });
}

function newBookingReference() {
  const letters = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
  let reference = '';
  for (const byte of crypto.randomBytes(6)) reference += letters[byte % letters.length];
  return 'SDZ-' + reference;
}

async function handleApi(req, res, url) {
  const route = `${req.method} ${url.pathname}`;
  switch (route) {
    case 'GET /api/terminales':
      sendJson(res, 200, { terminales: catalogue.terminals() });
      return;
    case 'GET /api/viajes':
      sendJson(res, 200, catalogue.searchTrips(Object.fromEntries(url.searchParams), new Date()));
      return;
    case 'POST /api/sesion': {
      const body = await readJsonBody(req);
      sendJson(res, 200, catalogue.login(body));
      return;
    }
    case 'POST /api/compras': {
      const body = await readJsonBody(req);
      const purchase = catalogue.purchase(body, new Date());
      let reference = newBookingReference();
      while (bookings.has(reference)) reference = newBookingReference();
      const booking = { referencia: reference, ...purchase, creada: new Date().toISOString() };
      bookings.set(reference, booking);
      console.log(`Compra ${reference}: ${purchase.tipo} ${purchase.ida.origen} → ${purchase.ida.destino}, total ${purchase.total}`);
      sendJson(res, 201, booking);
      return;
    }
    default:
      sendJson(res, 404, { error: 'Ruta no encontrada' });
  }
}

const server = http.createServer(async (req, res) => {
  try {
    const url = new URL(req.url, `http://${HOST}:${PORT}`);
    if (url.pathname.startsWith('/api/')) {
      await handleApi(req, res, url);
    } else if (req.method === 'GET' || req.method === 'HEAD') {
      serveStatic(req, res, url.pathname);
    } else {
      sendJson(res, 405, { error: 'Método no permitido' });
    }
  } catch (error) {
    if (error instanceof catalogue.RequestError) {
      sendJson(res, error.status, { error: error.message });
    } else {
      console.error(error);
      sendJson(res, 500, { error: 'Error interno del servidor' });
    }
  }
});

server.listen(PORT, HOST, () => {
  console.log(`Sitio de boletos Sendaluz (demo) en http://${HOST}:${PORT}/`);
});
