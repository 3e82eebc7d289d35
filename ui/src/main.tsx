import { render } from "preact";
import { useEffect, useState } from "preact/hooks";
import { getVersion, invoke, onDragDrop, openDialog, setTitle } from "./shell";
import "./index.css";

function initialLocale(): "zh-CN" | "en" {
  return navigator.language.toLowerCase().startsWith("zh") ? "zh-CN" : "en";
}

function App() {
  const [version, setVersion] = useState("");
  const [files, setFiles] = useState<string[]>([]);
  const [dragging, setDragging] = useState(false);

  useEffect(() => {
    const stop = onDragDrop((event) => {
      setDragging(event.type === "over");
      if (event.type === "drop") setFiles((current) => [...current, ...event.paths]);
    });
    invoke<string[]>("startup_files")
      .then((paths) => setFiles((current) => [...current, ...paths]))
      .catch(() => {});
    getVersion().then(setVersion);
    setTitle(initialLocale() === "zh-CN" ? "夸沃" : "Quorvel");
    return stop;
  }, []);

  async function pickFiles() {
    const chosen = await openDialog({ multiple: true, filters: [{ name: "PDF documents", extensions: ["pdf"] }] });
    if (chosen !== null) setFiles((current) => current.concat(chosen));
  }

  return (
    <main class={dragging ? "stage dragging" : "stage"}>
      <h1>Quorvel</h1>
      <p>Fast, private, local PDF compression</p>
      <button type="button" onClick={pickFiles}>
        Browse
      </button>
      <ul id="files">
        {files.map((path, index) => (
          <li key={index}>{path}</li>
        ))}
      </ul>
      <footer id="version">Version {version}</footer>
    </main>
  );
}

render(<App />, document.getElementById("root")!);
