// Browser storage that never throws: restricted storage and tracking prevention make reads fall back to the
// default and writes get lost, and nothing of it reaches the page.

export function makeSafeStorage(getStorage) {
  const store = () => {
    try {
      return getStorage() ?? null;
    } catch {
      return null;
    }
  };
  return {
    get(key, fallback = null) {
      try {
        const value = store()?.getItem(key);
        return value === null || value === undefined ? fallback : value;
      } catch {
        return fallback;
      }
    },
    set(key, value) {
      try {
        const target = store();
        if (!target) return false;
        target.setItem(key, String(value));
        return true;
      } catch {
        return false;
      }
    },
    remove(key) {
      try {
        const target = store();
        if (!target) return false;
        target.removeItem(key);
        return true;
      } catch {
        return false;
      }
    },
  };
}
