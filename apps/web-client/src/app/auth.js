// The login message: the password or grant, and the resume token a host gave for this target.
import { local } from './env.js';
import { state } from './state.js';
import { sendJson } from './session.js';

function resumeTokenForLogin() {
  const key = state.activeIsRelayMode ? (state.relayHostDeviceId || state.activeTargetDevId) : 'direct';
  return local.get(`orvantResumeToken_${key}`, '') || state.activeResumeToken || '';
}

export function sendAuth() {
  const attempt = state.activeAttempt ?? {};
  const password = attempt.password || state.activeSessionPassword || state.activeGrantToken || '';
  const msg = { type: 'auth', password };
  if (state.activeGrantToken) msg.grantToken = state.activeGrantToken;
  const token = resumeTokenForLogin();
  if (token) msg.reconnectToken = token;
  sendJson(msg);
}

export function forgetResumeTokens() {
  if (/^\d{9}$/.test(state.activeTargetDevId)) local.remove(`orvantResumeToken_${state.activeTargetDevId}`);
  local.remove('orvantResumeToken_direct');
  state.activeResumeToken = '';
}
