// Runs the point-of-sale browser bench with the interface's tools (see open.e2e.ts for the command).
// A plain object: this folder has no packages of its own to import a helper from.
import { dirname } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
process.env.TZ = "America/Santiago";

export default {
  root: here,
  test: {
    include: ["*.e2e.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 600_000,
    hookTimeout: 600_000,
    // The harness builds the interface inside the test process, where NODE_ENV is "test": React
    // would run its development build, about three times slower than the one the product ships.
    env: { TZ: "America/Santiago", NODE_ENV: "production" },
  },
};
