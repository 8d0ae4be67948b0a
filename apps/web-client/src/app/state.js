// The page's connection and session state: one object that lives as long as the page.
export const state = {
  ws: null,
  connectionGeneration: 0,
  activeLoginTab: 'id',
  activeConnectTarget: '',
  activeIsRelayMode: false,
  activeTargetDevId: '',
  activeDirectAddress: '', // '' until an attempt goes by address: before it there is no address to come back to
  activeSessionPassword: '',
  activeResumeToken: '',
  activeGrantToken: '',
  activeRelayUrl: '',
  activeAttempt: null, // {address, password, targetFps, targetScale, isDevIdMode}
  relayHostDeviceId: '',
  isConnecting: false,
  isAuthenticated: false,
  isStreaming: false,
  isAuthFailure: false,
  isServerDisconnected: false,
  peerRelayAttempted: false,
  isViewOnly: false,
  sessionFps: 60,
  lastError: '',
  timers: { open: null, relaySession: null, relayAuth: null, streamReady: null, keepAlive: null, reconnect: null },
};

export function clearTimer(name) {
  const timer = state.timers[name];
  if (timer === null) return;
  if (name === 'keepAlive') clearInterval(timer);
  else clearTimeout(timer);
  state.timers[name] = null;
}

// A callback of an attempt acts only while its generation and socket are still the current ones.
export function isCurrent(generation, socket) {
  return generation === state.connectionGeneration && (socket === undefined || socket === state.ws);
}
