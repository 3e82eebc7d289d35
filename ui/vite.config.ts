import { createHash } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { defineConfig, type Plugin } from "vite";

// The window serves the page with a policy that admits its script by hash
// alone, and WebKit honours a hash source for an external script only when the
// tag carries the matching integrity attribute. The attribute is added after
// the files are written so that it covers the final bytes.
function scriptIntegrity(): Plugin {
  let outDir = "dist";
  return {
    name: "quorvel-script-integrity",
    apply: "build",
    configResolved(config) {
      outDir = config.build.outDir;
    },
    writeBundle() {
      const htmlPath = join(outDir, "index.html");
      const html = readFileSync(htmlPath, "utf8").replace(
        /<script([^>]*) src="([^"]+)"([^>]*)><\/script>/g,
        (tag, before: string, src: string, after: string) => {
          if (/integrity=/.test(tag)) return tag;
          const script = readFileSync(join(outDir, src));
          const digest = createHash("sha256").update(script).digest("base64");
          return `<script${before} src="${src}"${after} integrity="sha256-${digest}"></script>`;
        },
      );
      writeFileSync(htmlPath, html);
    },
  };
}

// The page shows the version of the program it is built into; the program's
// build passes it in, so that it is written in one place only.
function appVersion(command: string): string {
  const version = process.env.QUORVEL_APP_VERSION;
  if (version) return version;
  if (command === "build") throw new Error("QUORVEL_APP_VERSION is not set: the program's build passes its version in");
  return "0.0.0-dev";
}

export default defineConfig(({ command }) => ({
  base: "/",
  plugins: [scriptIntegrity()],
  define: { __QUORVEL_APP_VERSION__: JSON.stringify(appVersion(command)) },
  build: {
    outDir: process.env.QUORVEL_UI_OUT_DIR ?? "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: false,
  },
}));
