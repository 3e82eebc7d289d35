// Number and path texts shared by every view.

/** Rounds to the nearest whole number, halves upward. */
export function roundHalfUp(value: number): number {
  return Math.floor(value + 0.5);
}

/** A percentage as a whole-number text, halves upward. */
export function percentText(value: number): string {
  return String(roundHalfUp(value));
}

/** One decimal, halves upward. */
export function oneDecimal(value: number): string {
  return (Math.floor(value * 10 + 0.5) / 10).toFixed(1);
}

const UNITS = ["B", "KB", "MB", "GB"] as const;

export function formatBytes(bytes: number | null | undefined): string {
  if (!bytes || !Number.isFinite(bytes) || bytes <= 0) return "0 B";
  // Powers of 1024 are compared directly: a logarithm can land just below a
  // whole number (1,048,576 would read as KB).
  let unit = 0;
  while (unit < UNITS.length - 1 && bytes >= 1024 ** (unit + 1)) unit++;
  const value = bytes / 1024 ** unit;
  const text = unit >= 2 ? oneDecimal(value) : String(roundHalfUp(value));
  return `${text} ${UNITS[unit]}`;
}

/** The part of a path after its last "/" or "\". */
export function baseName(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut < 0 ? path : path.slice(cut + 1);
}

/** The part of an error text after its last "|" (the whole text without one). */
export function messageAfterLastBar(text: string): string {
  return text.slice(text.lastIndexOf("|") + 1);
}

/** A rejection's error text: the shell rejects with a string. */
export function errorText(error: unknown): string {
  return typeof error === "string" ? error : error instanceof Error ? error.message : String(error);
}
