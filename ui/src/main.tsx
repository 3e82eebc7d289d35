import { render } from "preact";
import { App } from "./App";
import { memoryStore, type KeyValueStore } from "./lib/settings";
import { windowShell } from "./shell";
import "./index.css";

function webViewStorage(): KeyValueStore {
  try {
    return window.localStorage;
  } catch {
    return memoryStore();
  }
}

render(
  <App shell={windowShell} store={webViewStorage()} systemLanguage={navigator.language} />,
  document.getElementById("root")!,
);
