import type { Messages } from "../lib/messages";
import { pure } from "./pure";

export const Footer = pure(function Footer({ m, shownVersion }: { m: Messages; shownVersion: string }) {
  return (
    <footer class="footer">
      <span>{m.originalsSafe}</span>
      <span>Quorvel {shownVersion}</span>
    </footer>
  );
});
