// Serves the built client folder to a browser context from disk, without a server: the page's requests
// are answered by the context's router. Stands for the host's static routes where a test is about the
// client's own files; the log route answers "OK" and its lines are collected.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const appsDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const CLIENT_FOLDERS = Object.freeze({
  ru: path.join(appsDir, 'web-client-ru'),
  global: path.join(appsDir, 'web-client-global'),
});

const MIME = {
  'index.html': 'text/html; charset=utf-8',
  'style.css': 'text/css; charset=utf-8',
  'app.js': 'application/javascript; charset=utf-8',
  'manifest.json': 'application/manifest+json; charset=utf-8',
  'app-icon.png': 'image/png',
};

// options.missing: names answered 404; options.replace: {name: body}; options.folder: another build;
// options.anyPathIsPage: every other path gets the page, as on the public site ("/c/<token>").
export async function serveClient(context, origin, edition, options = {}) {
  const folder = options.folder ?? CLIENT_FOLDERS[edition];
  const logLines = [];
  const waiters = new Set();
  // Settles once the lines collected so far satisfy `predicate`.
  logLines.waitFor = (predicate, what = 'a log line', timeoutMs = 20000) => new Promise((resolve, reject) => {
    const waiter = () => {
      if (!predicate(logLines)) return;
      waiters.delete(waiter);
      clearTimeout(timer);
      resolve();
    };
    const timer = setTimeout(() => {
      waiters.delete(waiter);
      reject(new Error(`timed out waiting for ${what}`));
    }, timeoutMs);
    waiters.add(waiter);
    waiter();
  });
  await context.route(new RegExp(`^${origin.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}/`), (route) => {
    const url = new URL(route.request().url());
    if (url.pathname === '/log' || url.pathname === '/debug') {
      logLines.push(url.searchParams.get('msg') ?? '');
      for (const waiter of [...waiters]) waiter();
      return route.fulfill({ status: 200, contentType: 'text/plain', body: 'OK' });
    }
    let name = url.pathname.replace(/^\/+|\/+$/g, '') || 'index.html';
    if (!(name in MIME) && options.anyPathIsPage) name = 'index.html';
    if (!(name in MIME) || options.missing?.includes(name)) return route.fulfill({ status: 404, body: '' });
    const body = options.replace?.[name] ?? readFileSync(path.join(folder, name));
    return route.fulfill({ status: 200, contentType: MIME[name], body });
  });
  return { logLines };
}
