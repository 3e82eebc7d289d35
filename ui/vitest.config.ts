import { defineConfig } from "vitest/config";

export default defineConfig({
  // Tests read the version through the same constant as the page.
  define: { __QUORVEL_APP_VERSION__: JSON.stringify(process.env.QUORVEL_APP_VERSION ?? "0.0.0-test") },
  test: {
    environment: "node",
    include: ["tests/**/*.test.{ts,tsx}"],
  },
});
