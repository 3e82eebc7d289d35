import type { Locale } from "../lib/types";

/** The before/after comparison of a done row. */
export function ComparisonDialog(_props: { locale: Locale }) {
  return null;
}
