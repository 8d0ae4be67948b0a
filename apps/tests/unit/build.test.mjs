// The two client folders the host embeds are the output of the build, unchanged.
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, describe, it } from 'node:test';
import { buildAll, CLIENT_FILES, EDITION_FOLDERS, GENERATED_NOTE } from '../../web-client/build.mjs';
import en from '../../web-client/editions/texts-en.mjs';
import ru from '../../web-client/editions/texts-ru.mjs';

const appsDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

describe('client build', () => {
  const out = mkdtempSync(path.join(tmpdir(), 'orvant-client-build-'));
  after(() => rmSync(out, { recursive: true, force: true }));

  it('reproduces the committed folders byte for byte', async () => {
    await buildAll(out);
    for (const folder of Object.values(EDITION_FOLDERS)) {
      const committed = path.join(appsDir, folder);
      assert.deepEqual(readdirSync(committed).sort(), [...CLIENT_FILES].sort(), `${folder} holds the client files only`);
      for (const name of CLIENT_FILES) {
        const fresh = readFileSync(path.join(out, folder, name));
        assert.ok(fresh.equals(readFileSync(path.join(committed, name))),
          `${folder}/${name} differs from a fresh build: run "node web-client/build.mjs" in apps/ and commit the result`);
      }
      for (const name of ['index.html', 'app.js', 'style.css']) {
        assert.ok(readFileSync(path.join(committed, name), 'utf8').split('\n', 2).join('\n').includes(GENERATED_NOTE),
          `${folder}/${name} says near its start that it is generated`);
      }
    }
  });

  it('gives each edition its page, script and manifest, with what the host rewrites', () => {
    const pages = {};
    for (const [edition, folder] of Object.entries(EDITION_FOLDERS)) {
      const page = readFileSync(path.join(appsDir, folder, 'index.html'), 'utf8');
      pages[edition] = page;
      for (const marker of ['/app.js?v=202612120822', '/style.css?v=202612120822', '</head>', 'id="serverAddress"', 'vnc://127.0.0.1:5900']) {
        assert.ok(page.includes(marker), `${edition} page has ${marker}`);
      }
      const manifest = JSON.parse(readFileSync(path.join(appsDir, folder, 'manifest.json'), 'utf8'));
      assert.equal(manifest.name, 'Orvant for Linux');
      assert.deepEqual(manifest.icons.map((i) => i.sizes), ['192x192', '512x512']);
    }
    assert.match(pages.ru, /<html lang="ru">/);
    assert.match(pages.global, /<html lang="en">/);
    assert.match(pages.ru, /<title>Удалённый рабочий стол Linux — v1\.4\.0 \(2026\.12\.12\.0822\)<\/title>/);
    assert.match(pages.global, /<title>Linux Remote Desktop — v1\.4\.0 \(2026\.12\.12\.0822\)<\/title>/);
    const ruScript = readFileSync(path.join(appsDir, EDITION_FOLDERS.ru, 'app.js'), 'utf8');
    const globalScript = readFileSync(path.join(appsDir, EDITION_FOLDERS.global, 'app.js'), 'utf8');
    assert.ok(ruScript.includes('Пароль сеанса (PIN)') && !globalScript.includes('Пароль сеанса (PIN)'));
    assert.ok(ruScript.includes('JMuxer') && globalScript.includes('JMuxer'), 'the player is bundled in');
  });
});

describe('texts', () => {
  it('has the same keys in both editions, and every key the page asks for', () => {
    assert.deepEqual(Object.keys(ru).sort(), Object.keys(en).sort());
    const appDir = path.join(appsDir, 'web-client', 'src', 'app');
    const used = new Set();
    for (const file of readdirSync(appDir)) {
      for (const match of readFileSync(path.join(appDir, file), 'utf8').matchAll(/\bt\('([A-Za-z0-9]+)'/g)) used.add(match[1]);
    }
    const missing = [...used].filter((key) => !(key in en));
    assert.deepEqual(missing, []);
  });
});
