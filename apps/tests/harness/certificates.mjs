// Throw-away TLS certificates for test servers on loopback, made with the openssl command.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

// A self-signed P-256 certificate for the given DNS names and IP addresses: {cert, key} in PEM.
export function selfSignedCertificate({ dnsNames = ['localhost'], ipAddresses = ['127.0.0.1'] } = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), 'orvant-cert-'));
  try {
    const keyFile = path.join(dir, 'key.pem');
    const certFile = path.join(dir, 'cert.pem');
    const san = [...dnsNames.map((n) => `DNS:${n}`), ...ipAddresses.map((ip) => `IP:${ip}`)].join(',');
    execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes',
      '-keyout', keyFile, '-out', certFile, '-days', '2', '-subj', `/CN=${dnsNames[0] ?? ipAddresses[0]}`,
      '-addext', `subjectAltName=${san}`, '-addext', 'extendedKeyUsage=serverAuth'], { stdio: 'ignore' });
    return { cert: readFileSync(certFile, 'utf8'), key: readFileSync(keyFile, 'utf8') };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// A throw-away certificate authority: its certificate in PEM, and issue() for server certificates it signs.
export function certificateAuthority(name = 'Orvant Test CA') {
  const dir = mkdtempSync(path.join(tmpdir(), 'orvant-ca-'));
  const caKey = path.join(dir, 'ca-key.pem');
  const caCert = path.join(dir, 'ca-cert.pem');
  const openssl = (args) => execFileSync('openssl', args, { stdio: 'ignore' });
  try {
    openssl(['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-keyout', caKey,
      '-out', caCert, '-days', '2', '-subj', `/CN=${name}`, '-addext', 'basicConstraints=critical,CA:TRUE',
      '-addext', 'keyUsage=critical,keyCertSign,cRLSign']);
    const authority = { cert: readFileSync(caCert, 'utf8'), key: readFileSync(caKey, 'utf8') };
    return {
      cert: authority.cert,
      // A server certificate for the given DNS names and IP addresses: {cert, key} in PEM.
      issue({ dnsNames = ['localhost'], ipAddresses = ['127.0.0.1'] } = {}) {
        const issueDir = mkdtempSync(path.join(tmpdir(), 'orvant-leaf-'));
        try {
          const files = Object.fromEntries(['ca-key', 'ca-cert', 'key', 'csr', 'cert', 'ext'].map((f) => [f, path.join(issueDir, `${f}.pem`)]));
          writeFileSync(files['ca-key'], authority.key);
          writeFileSync(files['ca-cert'], authority.cert);
          const san = [...dnsNames.map((n) => `DNS:${n}`), ...ipAddresses.map((ip) => `IP:${ip}`)].join(',');
          writeFileSync(files.ext, `subjectAltName=${san}\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n`);
          openssl(['req', '-new', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-keyout', files.key,
            '-out', files.csr, '-subj', `/CN=${dnsNames[0] ?? ipAddresses[0]}`]);
          openssl(['x509', '-req', '-in', files.csr, '-CA', files['ca-cert'], '-CAkey', files['ca-key'], '-CAcreateserial',
            '-out', files.cert, '-days', '2', '-extfile', files.ext]);
          return { cert: readFileSync(files.cert, 'utf8'), key: readFileSync(files.key, 'utf8') };
        } finally {
          rmSync(issueDir, { recursive: true, force: true });
        }
      },
    };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
