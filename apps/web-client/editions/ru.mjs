import { globalPublicWeb, globalRelayNode, ruPublicWeb, ruRelayNode } from './deployment.mjs';
import texts from './texts-ru.mjs';

// The ru edition also counts the global edition's hosts as public.
const publicWeb = {
  hosts: [...ruPublicWeb.hosts, ...globalPublicWeb.hosts],
  wildcardSuffixes: [...ruPublicWeb.wildcardSuffixes, ...globalPublicWeb.wildcardSuffixes],
};

export default {
  tag: 'ru',
  language: 'ru',
  defaultHttpsPort: 49383,
  scanPorts: [49383, 49393],
  publicWeb,
  relay: { nodes: [ruRelayNode, globalRelayNode], globalFirstOn: globalPublicWeb },
  texts,
};
