// The last tool's outcome as the result area shows it: a written path, or
// the marker "ERROR: " and an error text.

const MARKER = "ERROR:";

export function errorResult(text: string): string {
  return `${MARKER} ${text}`;
}

export function isErrorResult(result: string): boolean {
  return result.startsWith(MARKER);
}

/**
 * The tool panel's reading: an error becomes the failure label, a
 * full-width colon and what followed "ERROR:" (its space included).
 */
export function panelResultText(result: string, failureLabel: string): string {
  return isErrorResult(result) ? `${failureLabel}：${result.slice(MARKER.length)}` : result;
}

