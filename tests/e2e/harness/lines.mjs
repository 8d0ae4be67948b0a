// A child process's output as JSON lines (or plain lines), kept in order, with a wait for a line that
// matches. Ends with an error when the child exits while someone waits.
import { createInterface } from 'node:readline';

export class LineLog {
  #waiters = [];
  #ended = null;

  // into: the array to collect the lines in (one that outlives this stream, for instance).
  constructor(stream, { json = false, into = [] } = {}) {
    this.lines = into;
    const reader = createInterface({ input: stream });
    reader.on('line', (line) => {
      let entry = line;
      if (json) {
        try {
          entry = JSON.parse(line);
        } catch {
          return;
        }
      }
      this.lines.push(entry);
      this.#wake();
    });
    reader.on('close', () => {
      this.#ended = 'the output ended';
      this.#wake();
    });
  }

  #wake() {
    this.#waiters = this.#waiters.filter((waiter) => !waiter.check());
  }

  // Resolves with the first line from `from` on that matches; timeoutMs bounds the wait (a safety net,
  // never a synchronisation).
  waitFor(predicate, what, { from = 0, timeoutMs = 60000 } = {}) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => finish(new Error(`timed out waiting for ${what}`)), timeoutMs);
      const finish = (error, line) => {
        clearTimeout(timer);
        if (error) reject(error);
        else resolve(line);
        return true;
      };
      const check = () => {
        const found = this.lines.slice(from).find(predicate);
        if (found !== undefined) return finish(null, found);
        if (this.#ended) return finish(new Error(`${this.#ended} before ${what}`));
        return false;
      };
      if (!check()) this.#waiters.push({ check });
    });
  }
}

// Closes every resource given (each may be missing), in order, even when one fails; then throws the first
// failure, so a test's processes never outlive it.
export async function closeAll(...resources) {
  const failures = [];
  for (const resource of resources) {
    try {
      await resource?.close();
    } catch (error) {
      failures.push(error);
    }
  }
  if (failures.length > 0) throw failures[0];
}
