// The page's inline scripts, which run before the bundle. Each is written as a function of its own and
// turned into source by the build, together with the edition's values it needs.
import { earlyPublicWebMode } from '../lib/hosts.js';

function markPublicWebMode(publicWeb, isPublic) {
  if (isPublic(window.location, publicWeb)) document.documentElement.classList.add('public-web-mode');
}

// Reports script errors before the bundle runs, and a bundle that never ran.
function guardScriptFailures(failureMarkup) {
  function banner() {
    return document.getElementById('globalErrorBanner');
  }
  window.addEventListener('error', function (event) {
    var message = String(event.message || '');
    if (window.__APP_JS_LOADED__ || /ResizeObserver|Script error/.test(message)) return;
    var target = banner();
    if (!target) return;
    var file = String(event.filename || '').split('/').pop();
    target.textContent = 'JS Error: ' + message + ' (' + file + ':' + (event.lineno || 0) + ')';
    target.classList.remove('hidden');
  });
  window.addEventListener('load', function () {
    setTimeout(function () {
      var target = banner();
      if (window.__APP_JS_LOADED__ || !target) return;
      target.innerHTML = failureMarkup;
      target.classList.remove('hidden');
    }, 1500);
  });
}

// The address field before the bundle runs: the host's own first address where the page shows loopback.
function prefillAddress(defaultPort) {
  var field = document.getElementById('serverAddress');
  if (!field) return;
  var config = window.__SERVER_CONFIG__;
  var ips = config && Array.isArray(config.localIPs) ? config.localIPs : [];
  var value = field.value.trim();
  if (ips.length > 0) {
    var ip = ips.filter(function (a) { return String(a).indexOf('127.') !== 0; })[0] || ips[0];
    if (!value || value.indexOf('127.') >= 0 || value.indexOf('localhost') >= 0) {
      field.value = ip + ':' + (config.httpsPort || defaultPort);
    }
  } else if (!value) {
    field.value = window.location.host || '127.0.0.1:' + defaultPort;
  }
}

function call(fn, ...args) {
  return `(${fn.toString()})(${args.join(', ')});`;
}

export function inlineScripts(edition, failureMarkup) {
  return {
    earlyScript: call(markPublicWebMode, JSON.stringify(edition.publicWeb), earlyPublicWebMode.toString()),
    guardScript: call(guardScriptFailures, JSON.stringify(failureMarkup)),
    prefillScript: call(prefillAddress, String(edition.defaultHttpsPort)),
  };
}
