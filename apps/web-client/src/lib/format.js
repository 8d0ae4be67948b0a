// Text helpers shared by every part of the page.

// At most nine digits, grouped by three from the left: "123 456 789", "123 45".
export function formatDeviceIdString(digits) {
  const kept = String(digits ?? '').replace(/\D/g, '').slice(0, 9);
  return kept.match(/.{1,3}/g)?.join(' ') ?? '';
}

export function digitsOnly(text) {
  return String(text ?? '').replace(/\D/g, '');
}

export function isNineDigitId(text) {
  return /^\d{9}$/.test(String(text ?? ''));
}

const htmlEntities = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

// Anything that came from a peer or a field goes through this before it is put into markup.
export function escapeHtml(text) {
  return String(text ?? '').replace(/[&<>"']/g, (c) => htmlEntities[c]);
}

// "{name}" placeholders of a text table entry filled from `values`; unknown names stay as they are.
export function fillTemplate(template, values = {}) {
  return String(template).replace(/\{(\w+)\}/g, (whole, name) => (name in values ? String(values[name]) : whole));
}
