// The settings the page keeps in the web view's local storage: their keys,
// stored forms and the reading rules for values that are missing or bad.
import type { AdvancedCompressionSettings, Locale, Profile } from "./types";

/** The part of `Storage` the page uses; tests hand in a plain map. */
export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export const STORAGE_KEYS = {
  locale: "quorvel.locale",
  outputDir: "quorvel.outputDir",
  quality: "quorvel.quality",
  advancedEnabled: "quorvel.advancedEnabled",
  advanced: "quorvel.advanced",
  history: "quorvel.history",
} as const;

export const DEFAULT_ADVANCED: Readonly<AdvancedCompressionSettings> = Object.freeze({
  targetDpi: 160,
  jpegQuality: 76,
  autoGrayscale: true,
  autoBlackWhite: true,
});

export interface StoredSettings {
  outputDir: string;
  quality: Profile;
  advancedEnabled: boolean;
  advanced: AdvancedCompressionSettings;
}

/** A storage that cannot be read counts as empty. */
export function readItem(store: KeyValueStore, key: string): string | null {
  try {
    return store.getItem(key);
  } catch {
    return null;
  }
}

/** A storage that refuses a write loses the value; the page goes on. */
export function writeItem(store: KeyValueStore, key: string, value: string | null): void {
  try {
    if (value === null) store.removeItem(key);
    else store.setItem(key, value);
  } catch {
    // Nothing to do: the setting lives on for this run.
  }
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function parseJson(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** The stored object's keys replace the defaults one by one, extra keys included. */
export function readAdvanced(text: string | null): AdvancedCompressionSettings {
  const stored = parseJson(text);
  return isPlainObject(stored) ? { ...DEFAULT_ADVANCED, ...stored } : { ...DEFAULT_ADVANCED };
}

export function readSettings(store: KeyValueStore): StoredSettings {
  return {
    outputDir: readItem(store, STORAGE_KEYS.outputDir) ?? "",
    quality: readItem(store, STORAGE_KEYS.quality) ?? "balanced",
    advancedEnabled: readItem(store, STORAGE_KEYS.advancedEnabled) === "true",
    advanced: readAdvanced(readItem(store, STORAGE_KEYS.advanced)),
  };
}

export function isLocale(value: unknown): value is Locale {
  return value === "zh-CN" || value === "en";
}

/** The stored choice when valid, else Chinese for a system language "zh…", else English. */
export function initialLocale(stored: string | null, systemLanguage: string | null | undefined): Locale {
  if (isLocale(stored)) return stored;
  return (systemLanguage ?? "").toLowerCase().startsWith("zh") ? "zh-CN" : "en";
}

/** A store that lives in memory: stands in when the web view's storage cannot be reached. */
export function memoryStore(initial: Record<string, string> = {}): KeyValueStore & { readonly items: Map<string, string> } {
  const items = new Map(Object.entries(initial));
  return {
    items,
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => void items.set(key, String(value)),
    removeItem: (key) => void items.delete(key),
  };
}
