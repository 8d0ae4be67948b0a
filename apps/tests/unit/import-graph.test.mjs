// The page's modules import one another without a ring: a module that needs one above it takes it as a
// registration or a callback (a message handler, a bind argument), so each can be read from the bottom up.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, it } from 'node:test';

const srcDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../web-client/src');

function modulesUnder(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return modulesUnder(full);
    return entry.name.endsWith('.js') ? [full] : [];
  });
}

// Static imports and re-exports of the page's own files (relative specifiers).
export function importsOf(file) {
  const text = readFileSync(file, 'utf8');
  const found = [];
  for (const match of text.matchAll(/^\s*(?:import|export)\s[^'";]*?\bfrom\s*['"](\.[^'"]+)['"]|^\s*import\s*['"](\.[^'"]+)['"]/gm)) {
    found.push(path.resolve(path.dirname(file), match[1] ?? match[2]));
  }
  return found;
}

// The first ring found, as a list of files from one module back to itself; null when there is none.
export function findRing(graph) {
  const done = new Set();
  const onPath = [];
  const visit = (node) => {
    const at = onPath.indexOf(node);
    if (at >= 0) return [...onPath.slice(at), node];
    if (done.has(node)) return null;
    onPath.push(node);
    for (const next of graph.get(node) ?? []) {
      const ring = visit(next);
      if (ring) return ring;
    }
    onPath.pop();
    done.add(node);
    return null;
  };
  for (const node of graph.keys()) {
    const ring = visit(node);
    if (ring) return ring;
  }
  return null;
}

describe('module graph', () => {
  it('finds a ring where there is one', () => {
    const graph = new Map([['a', ['b']], ['b', ['c']], ['c', ['a']], ['d', ['a']]]);
    assert.deepEqual(findRing(graph), ['a', 'b', 'c', 'a']);
    assert.equal(findRing(new Map([['a', ['b', 'c']], ['b', ['c']], ['c', []]])), null);
  });

  it('has no ring among the page\'s modules', () => {
    const files = modulesUnder(srcDir);
    assert.ok(files.some((file) => file.endsWith(path.join('app', 'main.js'))));
    const graph = new Map(files.map((file) => [file, importsOf(file)]));
    const ring = findRing(graph);
    assert.equal(ring, null, `import ring: ${ring?.map((file) => path.relative(srcDir, file)).join(' -> ')}`);
  });
});
