import { globalPublicWeb, globalRelayNode } from './deployment.mjs';
import texts from './texts-en.mjs';

export default {
  tag: 'global',
  language: 'en',
  defaultHttpsPort: 49393,
  scanPorts: [49393, 49383],
  publicWeb: globalPublicWeb,
  relay: { nodes: [globalRelayNode, globalRelayNode], globalFirstOn: null },
  texts,
};
