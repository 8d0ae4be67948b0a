// Relay nodes for another program's tests (the host's relay client, its benchmark), started as a child
// process and spoken to in JSON lines. See README.md next to this file.
//
//   node serve.mjs '<config>'
//   config: {"nodes": [{"host": "127.0.0.1", "port": 0, "certificate": "trusted" | "untrusted",
//            "names": {"dnsNames": [...], "ipAddresses": [...]}, "challengeLabel": "...", "faults": {...}}]}
//
// Standard output: first {"event":"ready","ca":<PEM of the trusted CA>,"nodes":[{"url","port"}]}, then every
// recorded event as {"event":"relay","node":<index>,"side","kind","msg"} and each command's
// {"event":"reply","id":<id>} (with "error" when it failed). Standard input, one command a line:
//   {"id":1,"cmd":"faults","node":0,"faults":{...}}          see RelayStandIn.setFaults
//   {"id":2,"cmd":"inject","node":0,"deviceId":"…","sessionId":"…","clientDeviceId":"…"}
//   {"id":3,"cmd":"toHost","node":0,"deviceId":"…","message":{...}} or "text":"…" or "hex":"…"
//   {"id":4,"cmd":"closeHost","node":0,"deviceId":"…","code":1000}
// The nodes close when standard input ends.
import { createInterface } from 'node:readline';
import { certificateAuthority } from '../harness/certificates.mjs';
import { RelayStandIn } from './RelayStandIn.mjs';

const config = JSON.parse(process.argv[2] ?? '{"nodes":[{}]}');
const write = (value) => process.stdout.write(`${JSON.stringify(value)}\n`);

const trusted = certificateAuthority('Orvant Test Relay CA');
let untrusted = null;

const nodes = [];
for (const [index, node] of config.nodes.entries()) {
  const names = node.names ?? { dnsNames: ['localhost'], ipAddresses: [node.host ?? '127.0.0.1'] };
  const authority = node.certificate === 'untrusted' ? (untrusted ??= certificateAuthority('Unknown CA')) : trusted;
  nodes.push(await RelayStandIn.start({
    host: node.host ?? '127.0.0.1',
    port: node.port ?? 0,
    tls: authority.issue(names),
    challengeLabel: node.challengeLabel,
    faults: node.faults ?? {},
    onEvent: ({ side, kind, msg }) => write({ event: 'relay', node: index, side, kind, msg }),
  }));
}
write({ event: 'ready', ca: trusted.cert, nodes: nodes.map((relay) => ({ url: relay.url, port: relay.port })) });

const commands = {
  faults: (relay, command) => relay.setFaults(command.faults ?? {}),
  inject: (relay, command) => relay.injectSession(command.deviceId, command),
  toHost: (relay, command) => relay.sendToHost(command.deviceId,
    command.hex !== undefined ? Buffer.from(command.hex, 'hex') : command.text ?? command.message),
  closeHost: (relay, command) => relay.closeHost(command.deviceId, command.code),
};

const input = createInterface({ input: process.stdin });
input.on('line', (line) => {
  let command;
  try {
    command = JSON.parse(line);
    const relay = nodes[command.node ?? 0];
    if (!relay || !commands[command.cmd]) throw new Error(`unknown command ${line}`);
    commands[command.cmd](relay, command);
    write({ event: 'reply', id: command.id });
  } catch (error) {
    write({ event: 'reply', id: command?.id ?? null, error: String(error.message ?? error) });
  }
});
input.on('close', async () => {
  await Promise.all(nodes.map((relay) => relay.close()));
  process.exit(0);
});
