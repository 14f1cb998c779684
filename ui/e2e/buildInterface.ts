// Builds the interface once for the whole run, before any journey starts. Its backend and storefront
// addresses are left empty, so each test server serves the same files at its own address.
import { execFile } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { TestProject } from "vitest/node";

declare module "vitest" {
  export interface ProvidedContext {
    interfaceDir: string;
  }
}

const uiDir = fileURLToPath(new URL("..", import.meta.url));

export default async function buildInterface(project: TestProject) {
  const dir = await mkdtemp(join(tmpdir(), "tendalia-e2e-ui-"));
  await new Promise<void>((done, fail) => {
    execFile(
      process.execPath,
      [join(uiDir, "node_modules", "vite", "bin", "vite.js"), "build", "--outDir", dir],
      {
        cwd: uiDir,
        timeout: 300_000,
        env: { ...process.env, TENDALIA_BACKEND_URL: "", TENDALIA_STOREFRONT_URL: "" },
      },
      (error, _stdout, stderr) =>
        error
          ? fail(new Error(`the interface did not build: ${error.message}\n${stderr}`))
          : done(),
    );
  });
  project.provide("interfaceDir", dir);
  return async () => {
    await rm(dir, { recursive: true, force: true });
  };
}
