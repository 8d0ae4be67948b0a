// The page against the browser protocol's one list of message types (web-client/messages.json), which the
// host's tests check against the host: a type or member renamed on either side fails one of them.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, it } from 'node:test';
import * as frames from '../../web-client/src/lib/frames.js';

const clientDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../web-client');
const list = JSON.parse(readFileSync(path.join(clientDir, 'messages.json'), 'utf8'));
const sources = Object.fromEntries(['app', 'lib'].flatMap((folder) => readdirSync(path.join(clientDir, 'src', folder))
  .filter((name) => name.endsWith('.js'))
  .map((name) => [`${folder}/${name}`, readFileSync(path.join(clientDir, 'src', folder, name), 'utf8')])));
const allSources = Object.values(sources).join('\n');

const matches = (text, pattern) => [...text.matchAll(pattern)].map((match) => match[1]);

describe('message types', () => {
  it('sends the host and the relay node only types they take, and the relay node each of its own', () => {
    const sent = new Set(matches(allSources, /\btype: '([A-Za-z0-9_]+)'/g));
    assert.ok(sent.has('auth') && sent.has('keyframe'), 'the pattern finds what the page sends');
    for (const type of sent) assert.ok(list.toHost.includes(type) || list.toRelay.includes(type), `"${type}" is in the list`);
    for (const type of list.toRelay) assert.ok(sent.has(type), `the page sends "${type}" to its relay node`);
  });

  it('handles every type the host sends, and reads the members the list says it reads', () => {
    const session = sources['app/session.js'];
    const handled = new Set([
      ...matches(allSources, /registerMessageHandler\('([A-Za-z0-9_]+)'/g),
      ...matches(session, /\btype === '([A-Za-z0-9_]+)'/g),
      ...matches(session.slice(session.indexOf('const handlers = {'), session.indexOf('\n};', session.indexOf('const handlers = {'))),
        /^ {2}([A-Za-z0-9_]+): /gm),
    ]);
    for (const [type, members] of Object.entries(list.toPage)) {
      assert.ok(handled.has(type), `the page handles "${type}"`);
      for (const member of members.read) {
        assert.match(allSources, new RegExp(`\\.${member}\\b|'${member}'`), `the page reads "${member}" of "${type}"`);
      }
    }
  });

  it('knows the frame tags the host sends, and no other', () => {
    const tags = Object.values(list.frames);
    assert.deepEqual([frames.TAG_CONFIG, frames.TAG_ACCESS_UNIT, frames.TAG_AUDIO, frames.TAG_SEALED],
      [list.frames.config, list.frames.accessUnit, list.frames.audio, list.frames.sealed]);
    for (let tag = 0; tag < 256; tag += 1) {
      const kind = frames.parseBinaryFrame(Uint8Array.of(tag, ...new Uint8Array(64))).kind;
      assert.equal(kind !== 'unknown', tags.includes(tag), `tag 0x${tag.toString(16)} is ${kind}`);
    }
  });
});
