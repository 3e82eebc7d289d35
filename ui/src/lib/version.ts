// Which of two program versions is newer. The site's manifest names the
// offered version; the page compares it with the running program's.
import type { Locale } from "./types";

interface ParsedVersion {
  numbers: [number, number, number];
  /** The pre-release tag; empty when there is none. */
  tag: string;
}

/** A piece that is empty or not a decimal number counts as 0. */
function pieceNumber(piece: string): number {
  return /^[0-9]+$/.test(piece) ? Number(piece) : 0;
}

function parseVersion(version: string): ParsedVersion {
  const text = version.startsWith("v") ? version.slice(1) : version;
  // "1.2.3-rc.1-build": the base, the tag, and a rest that plays no part.
  const [base, tag = ""] = text.split("-");
  const pieces = base.split(".");
  return { numbers: [pieceNumber(pieces[0] ?? ""), pieceNumber(pieces[1] ?? ""), pieceNumber(pieces[2] ?? "")], tag };
}

/**
 * True when version `a` is newer than `b`: the first three numbers decide;
 * with the same numbers a release is newer than a pre-release, and two
 * pre-release tags are compared in the locale's collation with digit runs
 * read as numbers (rc.10 after rc.9).
 */
export function isNewerVersion(a: string, b: string, locale: Locale): boolean {
  const left = parseVersion(a);
  const right = parseVersion(b);
  for (let i = 0; i < 3; i++) {
    if (left.numbers[i] !== right.numbers[i]) return left.numbers[i] > right.numbers[i];
  }
  if (!left.tag || !right.tag) return !left.tag && right.tag !== "";
  return new Intl.Collator(locale, { numeric: true }).compare(left.tag, right.tag) > 0;
}
