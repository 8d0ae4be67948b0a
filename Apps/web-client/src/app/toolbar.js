// The toolbar's server menu: opened and closed by its button, its "✕" and a press outside it.
import { $ } from './env.js';

export function openServerMenu() {
  $('serverMenuPopover')?.classList.remove('hidden');
}

export function closeServerMenu() {
  $('serverMenuPopover')?.classList.add('hidden');
}

export function toggleServerMenu() {
  if ($('serverMenuPopover')?.classList.contains('hidden')) openServerMenu();
  else closeServerMenu();
}

export function bindToolbar() {
  $('serverMenuBtn')?.addEventListener('click', toggleServerMenu);
  $('viewOnlyBadge')?.addEventListener('click', toggleServerMenu);
  $('smCloseBtn')?.addEventListener('click', closeServerMenu);
  window.addEventListener('pointerdown', (event) => {
    const menu = $('serverMenuPopover');
    if (!menu || menu.classList.contains('hidden')) return;
    if (menu.contains(event.target) || $('serverMenuBtn')?.contains(event.target) || $('viewOnlyBadge')?.contains(event.target)) return;
    closeServerMenu();
  }, true);
}
