import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { cleanRut, formatRut, isValidRut } from "./rut.ts";

interface RutCase {
  input: string;
  clean: string;
  valid: boolean;
  formatted: string;
}

// The server implements the same rule; both read this table of cases.
const vectors = JSON.parse(
  readFileSync(resolve(__dirname, "../../testdata/vectors/rut.json"), "utf8"),
) as { cases: RutCase[] };

describe("shared RUT vectors", () => {
  it.each(vectors.cases)("$input", ({ input, clean, valid, formatted }) => {
    expect(cleanRut(input)).toBe(clean);
    expect(isValidRut(input)).toBe(valid);
    expect(formatRut(input)).toBe(formatted);
  });
});
