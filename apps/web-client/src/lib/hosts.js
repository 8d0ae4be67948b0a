// Which host names belong to the edition's public site and relay nodes. `publicWeb` is the edition's
// setting: {hosts: [names and IPv4 addresses], wildcardSuffixes: [".suffix"]}.

function normalise(hostname) {
  return String(hostname ?? '').trim().toLowerCase().replace(/\.$/, '');
}

export function isPublicHostName(hostname, publicWeb) {
  const name = normalise(hostname).replace(/:\d+$/, '');
  if (!name) return false;
  return publicWeb.hosts.includes(name) || publicWeb.wildcardSuffixes.some((suffix) => name.endsWith(suffix));
}

function isPrivateOrLocalName(name) {
  if (name === 'localhost' || name.endsWith('.local')) return true;
  if (name.startsWith('127.') || name.startsWith('192.168.') || name.startsWith('10.')) return true;
  const match = /^172\.(\d{1,3})\./.exec(name);
  return match !== null && Number(match[1]) >= 16 && Number(match[1]) <= 31;
}

// The page's own test: a public host, or anything that is not a local or private address.
export function isPublicWebHostEnv(hostname, publicWeb) {
  const name = normalise(hostname);
  return isPublicHostName(name, publicWeb) || !isPrivateOrLocalName(name);
}

// The coarser test of the script at the top of the page head, which only hides the login tabs, the LAN tab
// and the discovery box: it also takes ".local" names and 172.16.0.0/12 addresses served over HTTPS. It
// runs before the bundle, so the build turns its source into that inline script.
export function earlyPublicWebMode(loc, publicWeb) {
  var name = String(loc.hostname || '').toLowerCase();
  var listed = publicWeb.hosts.indexOf(name) >= 0 ||
    publicWeb.wildcardSuffixes.some(function (suffix) { return name.indexOf(suffix) >= 0; });
  var httpsElsewhere = loc.protocol === 'https:' && name !== 'localhost' &&
    ['192.168.', '10.', '127.'].every(function (prefix) { return name.indexOf(prefix) !== 0; });
  return listed || httpsElsewhere;
}
