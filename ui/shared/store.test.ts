import { beforeEach, describe, expect, it } from "vitest";
import { readStored, removeStored, writeStored } from "./localStore.ts";
import { newOperationId } from "./operationId.ts";
import { isValidEmail } from "./validation.ts";

describe("local store", () => {
  beforeEach(() => window.localStorage.clear());

  it("round-trips JSON values and treats unreadable text as absent", () => {
    expect(writeStored("tendalia:test", { queue: [1, 2], note: "ñandú" })).toBe(true);
    expect(readStored("tendalia:test")).toEqual({ queue: [1, 2], note: "ñandú" });
    window.localStorage.setItem("tendalia:broken", "{not json");
    expect(readStored("tendalia:broken")).toBeNull();
    expect(readStored("tendalia:missing")).toBeNull();
    removeStored("tendalia:test");
    expect(readStored("tendalia:test")).toBeNull();
  });
});

describe("operation identifiers", () => {
  it("are distinct version-4 UUIDs", () => {
    const ids = Array.from({ length: 50 }, newOperationId);
    for (const id of ids) {
      expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    }
    expect(new Set(ids).size).toBe(ids.length);
  });
});

describe("e-mail rule", () => {
  it.each([
    ["ana@negocio.cl", true],
    ["ana.perez+caja@mi-negocio.com", true],
    ["", false],
    ["ana", false],
    ["ana@negocio", false],
    ["ana@@negocio.cl", false],
    ["ana perez@negocio.cl", false],
    [".ana@negocio.cl", false],
    ["ana..perez@negocio.cl", false],
    ["ana@negocio..cl", false],
    [`${"a".repeat(65)}@negocio.cl`, false],
  ])("%s → %s", (value, valid) => {
    expect(isValidEmail(value)).toBe(valid);
  });
});
