#!/usr/bin/env node
// Local stand-in for the company's GitLab: git's own `git http-backend` (CGI) behind HTTP Basic
// authentication with one demo user and token. It serves only the demo repository, read-only,
// and listens on 127.0.0.1. Node's built-in modules only.
//
// Settings (environment):
//   SENDALUZ_DEMO_STATE     state folder (default: demo/.state); the bare repository lives in its git/ folder
//   SENDALUZ_DEMO_GIT_PORT  port (default 8930)
//   SENDALUZ_DEMO_USER      demo user name (default qa-demo)
//   SENDALUZ_DEMO_TOKEN     demo token; when unset, read from <state>/token (written by setup.sh)
'use strict';

const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { spawn } = require('node:child_process');

const HOST = '127.0.0.1';
const PORT = Number(process.env.SENDALUZ_DEMO_GIT_PORT || 8930);
const STATE_DIR = path.resolve(process.env.SENDALUZ_DEMO_STATE || path.join(__dirname, '..', '.state'));
const PROJECT_ROOT = path.join(STATE_DIR, 'git');
const REPOSITORY_PATH = '/java/sendaluz-qa-automatizacion.git';
const USER = process.env.SENDALUZ_DEMO_USER || 'qa-demo';
const REALM = 'Sendaluz GitLab (demo)';
// The smart-HTTP endpoints that a clone, fetch or pull needs; pushing is switched off in the repository.
const ALLOWED_SUFFIXES = ['/info/refs', '/git-upload-pack', '/git-receive-pack'];

function readToken() {
  if (process.env.SENDALUZ_DEMO_TOKEN) return process.env.SENDALUZ_DEMO_TOKEN;
  const tokenFile = path.join(STATE_DIR, 'token');
  try {
    return fs.readFileSync(tokenFile, 'utf8').trim();
  } catch {
    console.error(`No token: set SENDALUZ_DEMO_TOKEN or run demo/servers/setup.sh to create ${tokenFile}`);
    process.exit(2);
  }
}

const TOKEN = readToken();
if (!TOKEN) {
  console.error('The demo token is empty');
  process.exit(2);
}

function digest(text) {
  return crypto.createHash('sha256').update(text, 'utf8').digest();
}

// Compares digests so that the time taken tells nothing about the expected values.
function credentialsAccepted(header) {
  const match = /^Basic\s+([A-Za-z0-9+/=]+)\s*$/i.exec(header || '');
  if (!match) return false;
  const decoded = Buffer.from(match[1], 'base64').toString('utf8');
  const colon = decoded.indexOf(':');
  if (colon < 0) return false;
  const userOk = crypto.timingSafeEqual(digest(decoded.slice(0, colon)), digest(USER));
  const tokenOk = crypto.timingSafeEqual(digest(decoded.slice(colon + 1)), digest(TOKEN));
  return userOk && tokenOk;
}

function sendText(res, status, text, headers = {}) {
  res.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8', 'Content-Length': Buffer.byteLength(text), ...headers });
  res.end(text);
}

function log(line) {
  console.log(`${new Date().toISOString()} ${line}`);
}

// Splits the CGI output into the status, the headers and the start of the body.
function parseCgiHeaders(buffer) {
  let end = buffer.indexOf('\r\n\r\n');
  let separatorLength = 4;
  if (end < 0) {
    end = buffer.indexOf('\n\n');
    separatorLength = 2;
  }
  if (end < 0) return null;
  const headers = {};
  let status = 200;
  for (const line of buffer.subarray(0, end).toString('latin1').split(/\r?\n/)) {
    const colon = line.indexOf(':');
    if (colon <= 0) continue;
    const name = line.slice(0, colon).trim();
    const value = line.slice(colon + 1).trim();
    if (name.toLowerCase() === 'status') status = parseInt(value, 10) || 500;
    else headers[name] = value;
  }
  return { status, headers, rest: buffer.subarray(end + separatorLength) };
}

function runHttpBackend(req, res, url) {
  const env = {
    PATH: process.env.PATH,
    GIT_PROJECT_ROOT: PROJECT_ROOT,
    GIT_HTTP_EXPORT_ALL: '1',
    REQUEST_METHOD: req.method,
    PATH_INFO: url.pathname,
    QUERY_STRING: url.search.replace(/^\?/, ''),
    REMOTE_USER: USER,
    REMOTE_ADDR: req.socket.remoteAddress || '',
    CONTENT_TYPE: req.headers['content-type'] || '',
    GIT_CONFIG_NOSYSTEM: '1',
    HOME: STATE_DIR,
  };
  if (req.headers['content-length'] !== undefined) env.CONTENT_LENGTH = req.headers['content-length'];
  if (req.headers['content-encoding']) env.HTTP_CONTENT_ENCODING = req.headers['content-encoding'];
  if (req.headers['git-protocol']) env.GIT_PROTOCOL = req.headers['git-protocol'];

  const child = spawn('git', ['http-backend'], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  let pending = Buffer.alloc(0);
  let headersSent = false;

  child.on('error', (error) => {
    log(`git http-backend could not start: ${error.message}`);
    if (!res.headersSent) sendText(res, 500, 'git http-backend no disponible\n');
  });
  child.stderr.on('data', (chunk) => process.stdout.write(`git http-backend: ${chunk}`));
  child.stdout.on('data', (chunk) => {
    if (headersSent) {
      if (!res.write(chunk)) {
        child.stdout.pause();
        res.once('drain', () => child.stdout.resume());
      }
      return;
    }
    pending = Buffer.concat([pending, chunk]);
    const parsed = parseCgiHeaders(pending);
    if (!parsed) return;
    headersSent = true;
    res.writeHead(parsed.status, parsed.headers);
    if (parsed.rest.length) res.write(parsed.rest);
    pending = null;
  });
  child.on('close', (code) => {
    if (!headersSent) {
      log(`git http-backend ended with code ${code} before answering`);
      if (!res.headersSent) sendText(res, 500, 'Error interno del servidor git\n');
      return;
    }
    res.end();
  });
  req.pipe(child.stdin);
  child.stdin.on('error', () => undefined);
  res.on('close', () => {
    if (child.exitCode === null) child.kill('SIGTERM');
  });
}

function parseRequestUrl(req) {
  try {
    return new URL(req.url, `http://${HOST}:${PORT}`);
  } catch {
    return null;
  }
}

const server = http.createServer((req, res) => {
  const url = parseRequestUrl(req);
  if (!url) {
    sendText(res, 400, 'Solicitud no válida\n');
    return;
  }
  if (url.pathname === '/' && req.method === 'GET') {
    sendText(res, 200, `${REALM}\nRepositorio: http://${HOST}:${PORT}${REPOSITORY_PATH}\n`);
    return;
  }
  const suffix = url.pathname.startsWith(REPOSITORY_PATH) ? url.pathname.slice(REPOSITORY_PATH.length) : null;
  if (suffix === null || !ALLOWED_SUFFIXES.includes(suffix)) {
    sendText(res, 404, 'Repositorio no encontrado\n');
    return;
  }
  if (!credentialsAccepted(req.headers.authorization)) {
    if (req.headers.authorization) log(`401 ${req.method} ${url.pathname}: wrong user name or token`);
    sendText(res, 401, 'Se requiere autenticación\n', { 'WWW-Authenticate': `Basic realm="${REALM}", charset="UTF-8"` });
    return;
  }
  log(`${req.method} ${url.pathname}${url.search}`);
  runHttpBackend(req, res, url);
});

server.listen(PORT, HOST, () => {
  console.log(`${REALM} en http://${HOST}:${PORT}${REPOSITORY_PATH} (usuario ${USER})`);
});
