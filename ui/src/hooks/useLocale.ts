import { useCallback, useEffect, useState } from "preact/hooks";
import { MESSAGES, productName, type Messages } from "../lib/messages";
import { initialLocale, readItem, STORAGE_KEYS, writeItem, type KeyValueStore } from "../lib/settings";
import type { Locale } from "../lib/types";
import type { Shell } from "../shell";

export interface LocaleState {
  locale: Locale;
  /** The shared texts of the current locale. */
  m: Messages;
  /** A choice in the language select: stored, unlike the initial locale. */
  setLocale(locale: Locale): void;
}

export function useLocale(shell: Shell, store: KeyValueStore, systemLanguage: string | undefined): LocaleState {
  const [locale, setCurrent] = useState<Locale>(() => initialLocale(readItem(store, STORAGE_KEYS.locale), systemLanguage));
  const setLocale = useCallback(
    (next: Locale) => {
      setCurrent(next);
      writeItem(store, STORAGE_KEYS.locale, next);
    },
    [store],
  );
  // The window's title follows the language, from the start.
  useEffect(() => {
    shell.setTitle(productName(locale)).catch(() => {});
  }, [shell, locale]);
  return { locale, m: MESSAGES[locale], setLocale };
}
