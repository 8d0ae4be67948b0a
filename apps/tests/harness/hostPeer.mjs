// The host's end-to-end encryption through the orvant-e2ee-host-peer program (the real
// E2EESessionManager), one JSON request and answer per line. ORVANT_E2EE_PEER names the program.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

export const PEER_PROGRAM = process.env.ORVANT_E2EE_PEER ?? '';

export class HostPeer {
  #child;
  #lines;
  #pending = [];

  // identitySeed: 32 bytes (hex) for the host's Ed25519 key; a fresh key without it.
  constructor({ identitySeed, program = PEER_PROGRAM } = {}) {
    if (!program) throw new Error('ORVANT_E2EE_PEER is not set (the test command sets it to the built peer program)');
    this.#child = spawn(program, identitySeed ? [identitySeed] : [], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.#lines = createInterface({ input: this.#child.stdout });
    this.#lines.on('line', (line) => this.#pending.shift()?.(JSON.parse(line)));
  }

  request(message) {
    return new Promise((resolve) => {
      this.#pending.push(resolve);
      this.#child.stdin.write(`${JSON.stringify(message)}\n`);
    });
  }

  close() {
    this.#child.stdin.end();
    this.#child.kill();
  }
}
