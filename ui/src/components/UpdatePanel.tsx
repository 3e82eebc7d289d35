import type { Locale } from "../lib/types";

/** The software-update card, fixed on the window in the about view. */
export function UpdatePanel(_props: { locale: Locale; shownVersion: string }) {
  return null;
}
