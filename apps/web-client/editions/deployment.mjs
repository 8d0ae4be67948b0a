// The deployment's public names: the editions' sites and relay nodes. Placeholders under the reserved
// ".example" domain and documentation addresses, the same names the host's edition settings start from;
// a deployment replaces them here and rebuilds the client.
export const globalPublicWeb = {
  hosts: ['global.orvant.example', 'www.global.orvant.example', '192.0.2.10'],
  wildcardSuffixes: ['.ip.global.orvant.example'],
};

export const ruPublicWeb = {
  hosts: ['ru.orvant.example', 'www.ru.orvant.example', '192.0.2.20', '192.0.2.21'],
  wildcardSuffixes: ['.ip.ru.orvant.example'],
};

export const globalRelayNode = { host: 'global.orvant.example', webHost: 'global.orvant.example' };
export const ruRelayNode = { host: 'ru.orvant.example', webHost: 'ru.orvant.example' };
