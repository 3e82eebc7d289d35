import { describe, expect, it } from "vitest";
import { isNewerVersion } from "../src/lib/version";

// [a, b, a is newer than b]
const CASES: [string, string, boolean][] = [
  ["1.0.0-rc.10", "1.0.0-rc.9", true],
  ["1.0.0-rc.9", "1.0.0-rc.10", false],
  ["1.0.0", "1.0.0-rc.10", true],
  ["1.0.0-rc.10", "1.0.0", false],
  ["v1.2", "1.1.9", true],
  ["1.0.0", "1.0.0", false],
  ["1.0.0-rc.1", "1.0.0-rc.1", false],
  // Numbers, not texts: 10 is above 9.
  ["1.10.0", "1.9.9", true],
  ["2", "1.99.99", true],
  // Pieces after the third and text after a second "-" play no part.
  ["1.0.0.9", "1.0.0.1", false],
  ["1.0.0-rc.2-build.7", "1.0.0-rc.2-build.1", false],
  // Empty and non-numeric pieces count as 0; only one leading "v" goes.
  ["1..1", "1.0.0", true],
  ["1.0.x", "1.0.0", false],
  ["1.0.1", "1.0.x", true],
  ["vv2", "1", false],
  ["1.0.0-beta", "1.0.0-alpha", true],
  ["1.0.0-beta.2", "1.0.0-beta.11", false],
];

describe("isNewerVersion", () => {
  for (const locale of ["en", "zh-CN"] as const)
    it(`compares versions in ${locale}`, () => {
      for (const [a, b, newer] of CASES) expect([a, b, isNewerVersion(a, b, locale)]).toEqual([a, b, newer]);
    });
});
