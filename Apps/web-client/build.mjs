// Builds the browser client of both editions from this one source tree:
//   node web-client/build.mjs [--out DIR]
// writes DIR/OrvantWebClient (ru) and DIR/OrvantWebClient-Global (global), DIR being Apps/ by default.
// The output depends on nothing but the sources and the pinned packages, so a fresh build equals the
// committed folders byte for byte (a test checks it).
import { mkdir, readFile, writeFile, copyFile, rm } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';
import globalEdition from './editions/global.mjs';
import ruEdition from './editions/ru.mjs';
import { inlineScripts } from './src/page/inline.js';
import { VERSION_TEXT } from './src/lib/version.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const appsDir = path.dirname(here);

export const EDITION_FOLDERS = Object.freeze({ ru: 'OrvantWebClient', global: 'OrvantWebClient-Global' });
export const CLIENT_FILES = Object.freeze(['index.html', 'style.css', 'app.js', 'manifest.json', 'app-icon.png']);
const editions = { global: globalEdition, ru: ruEdition };

function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
}

// The page's script for an edition; a test may bundle another entry point the same way.
export async function bundleScript(editionTag, entryPoint = path.join(here, 'src', 'app', 'main.js')) {
  const editionFile = path.join(here, 'editions', `${editionTag}.mjs`);
  const result = await esbuild.build({
    absWorkingDir: appsDir,
    entryPoints: [entryPoint],
    bundle: true,
    write: false,
    format: 'iife',
    platform: 'browser',
    target: ['es2022'],
    charset: 'utf8',
    legalComments: 'inline',
    alias: { stream: path.join(here, 'src', 'vendor', 'stream-stub.js') },
    plugins: [{
      name: 'edition',
      setup(build) {
        build.onResolve({ filter: /^orvant:edition$/ }, () => ({ path: editionFile }));
      },
    }],
    logLevel: 'silent',
  });
  return result.outputFiles[0].text;
}

async function renderPage(edition) {
  const template = await readFile(path.join(here, 'src', 'page', 'index.html'), 'utf8');
  const texts = edition.texts;
  const scripts = inlineScripts(edition, texts.scriptFailedMarkup);
  const values = { lang: edition.language, versionText: VERSION_TEXT, ...scripts };
  return template.replace(/\{\{(text|raw)?:?(\w+)\}\}/g, (whole, kind, key) => {
    if (kind === 'text' || kind === 'raw') {
      if (!(key in texts)) throw new Error(`${edition.tag}: no text "${key}" for the page`);
      return kind === 'text' ? escapeHtml(texts[key]) : texts[key];
    }
    if (!(key in values)) throw new Error(`unknown page value "${key}"`);
    return values[key];
  });
}

function manifest(edition) {
  return `${JSON.stringify({
    name: 'Orvant for Linux',
    short_name: 'Orvant',
    description: edition.texts.manifestDescription,
    start_url: '/',
    scope: '/',
    display: 'standalone',
    orientation: 'any',
    background_color: '#0d131f',
    theme_color: '#0d131f',
    icons: [
      { src: '/app-icon.png', sizes: '192x192', type: 'image/png', purpose: 'any maskable' },
      { src: '/app-icon.png', sizes: '512x512', type: 'image/png', purpose: 'any maskable' },
    ],
  }, null, 2)}\n`;
}

export async function buildEdition(tag, outDir) {
  const edition = editions[tag];
  const folder = path.join(outDir, EDITION_FOLDERS[tag]);
  await rm(folder, { recursive: true, force: true });
  await mkdir(folder, { recursive: true });
  await writeFile(path.join(folder, 'index.html'), await renderPage(edition));
  await writeFile(path.join(folder, 'app.js'), await bundleScript(tag));
  await writeFile(path.join(folder, 'manifest.json'), manifest(edition));
  await copyFile(path.join(here, 'src', 'page', 'style.css'), path.join(folder, 'style.css'));
  await copyFile(path.join(here, 'assets', 'app-icon.png'), path.join(folder, 'app-icon.png'));
  return folder;
}

export async function buildAll(outDir = appsDir) {
  return Promise.all(Object.keys(EDITION_FOLDERS).map((tag) => buildEdition(tag, outDir)));
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const outIndex = process.argv.indexOf('--out');
  const outDir = outIndex > 0 ? path.resolve(process.argv[outIndex + 1]) : appsDir;
  const folders = await buildAll(outDir);
  for (const folder of folders) console.log(`built ${path.relative(process.cwd(), folder) || folder}`);
}
