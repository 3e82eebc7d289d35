import { useCallback, useState } from "preact/hooks";

export interface BatchOptionsState {
  globalPassword: string;
  setGlobalPassword(password: string): void;
  /** Passwords typed per file, by path; entries are changed, never removed. */
  filePasswords: Record<string, string>;
  setFilePassword(path: string, password: string): void;
  preserveEncryption: boolean;
  setPreserveEncryption(on: boolean): void;
  preserveStructure: boolean;
  setPreserveStructure(on: boolean): void;
}

/** Passwords and output options: kept for the page's life, never stored. */
export function useBatchOptions(): BatchOptionsState {
  const [globalPassword, setGlobalPassword] = useState("");
  const [filePasswords, setFilePasswords] = useState<Record<string, string>>({});
  const [preserveEncryption, setPreserveEncryption] = useState(true);
  const [preserveStructure, setPreserveStructure] = useState(true);
  const setFilePassword = useCallback(
    (path: string, password: string) => setFilePasswords((current) => ({ ...current, [path]: password })),
    [],
  );
  return {
    globalPassword,
    setGlobalPassword,
    filePasswords,
    setFilePassword,
    preserveEncryption,
    setPreserveEncryption,
    preserveStructure,
    setPreserveStructure,
  };
}
