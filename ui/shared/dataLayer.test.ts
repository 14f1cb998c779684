import { describe, expect, it } from "vitest";
import * as v from "valibot";
import { firstRowOf, firstRowOrNone, numeric, rowsOf, shownText } from "./answers.ts";
import { checkAnswer, wasCarriedOut } from "./backend.ts";
import { isAffected, serverRead, type Change } from "./query.ts";
import { newestMessage } from "./screenMessage.ts";

const row = v.object({ id: v.string(), amount: numeric });
const data = (schema: v.GenericSchema, value: unknown) => checkAnswer(schema, value).data;

describe("answer schemas", () => {
  it.each([
    [12.5, 12.5],
    ["1117.65", 1117.65],
    [" 7 ", 7],
    ["", null],
    ["  ", null],
    ["12abc", null],
    [Number.NaN, null],
    [Number.POSITIVE_INFINITY, null],
    ["1e400", null],
    [null, null],
    [true, null],
  ])("a number or numeric text %j reads as %j", (value, expected) => {
    expect(data(numeric, value)).toBe(expected);
  });

  it("tells rows, a first row and an optional row apart", () => {
    const first = { id: "a", amount: "3" };
    expect(data(rowsOf(row), null)).toEqual([]);
    expect(data(rowsOf(row), [first])).toEqual([{ id: "a", amount: 3 }]);
    // One malformed row fails the whole answer rather than vanishing from the list.
    expect(data(rowsOf(row), [first, { id: "b" }])).toBeNull();
    expect(data(firstRowOf(row), [first, { id: "b", amount: 1 }])).toEqual({ id: "a", amount: 3 });
    expect(data(firstRowOf(row), first)).toEqual({ id: "a", amount: 3 });
    expect(data(firstRowOf(row), [])).toBeNull();
    expect(data(firstRowOrNone(row), [])).toBeNull();
    expect(checkAnswer(firstRowOrNone(row), []).error).toBeNull();
    expect(data(shownText, 12)).toBe("12");
  });

  it("reports an answer of an unexpected shape as a failure with the answer's status", () => {
    expect(checkAnswer(firstRowOf(row), [{ id: "a" }], 200)).toEqual({
      data: null,
      error: { message: "Respuesta inesperada.", status: 200 },
    });
  });

  it.each([
    [{ data: 1, error: null }, true],
    // Carried out, though the answer could not be read: what it changed must be read again.
    [{ data: null, error: { message: "Respuesta inesperada.", status: 200 } }, true],
    [{ data: null, error: { message: "PAYMENT_TOTAL_MISMATCH", status: 400 } }, false],
    [{ data: null, error: { message: "FetchError: Failed to fetch", status: 0 } }, false],
  ] as const)("%j was carried out: %s", (result, expected) => {
    expect(wasCarriedOut(result)).toBe(expected);
  });
});

describe("what a write loads again", () => {
  const read = (businessId: string, reads: Parameters<typeof serverRead>[0]["reads"]) =>
    serverRead({ businessId, reads, key: ["x"], call: async () => ({ data: 1, error: null }) })
      .meta;

  it.each([
    [
      "the same business and topic",
      read("b1", ["sales"]),
      { businessId: "b1", topics: ["sales"] },
      true,
    ],
    [
      "one of several topics",
      read("b1", ["stock", "products"]),
      { businessId: "b1", topics: ["stock"] },
      true,
    ],
    ["another business", read("b2", ["sales"]), { businessId: "b1", topics: ["sales"] }, false],
    [
      "another topic",
      read("b1", ["users"]),
      { businessId: "b1", topics: ["sales", "stock"] },
      false,
    ],
    // A replay may carry sales of every business on the machine.
    ["any business", read("b2", ["sales"]), { businessId: null, topics: ["sales"] }, true],
    ["a query outside the layer", undefined, { businessId: null, topics: ["sales"] }, false],
  ] as const)("%s → %s", (_case, meta, change, expected) => {
    expect(isAffected(meta, change as Change)).toBe(expected);
  });

  it("keys every read under its business, so one business never answers for another", () => {
    const key = (businessId: string) =>
      serverRead({
        businessId,
        reads: ["sales"],
        key: ["sales", "s1"],
        call: async () => ({ data: 1, error: null }),
      }).queryKey;
    expect(key("b1")).toEqual(["business", "b1", "sales", "s1"]);
    expect(key("b1")).not.toEqual(key("b2"));
  });
});

describe("the message area", () => {
  const failed = (at: number) => ({ isError: true, errorUpdatedAt: at });
  const recovered = (at: number) => ({ isError: false, errorUpdatedAt: at });

  it.each([
    ["nothing yet", { text: null, at: 0 }, [], null],
    ["a confirmation", { text: "Guardado.", at: 10 }, [], "Guardado."],
    [
      "a load failing after the confirmation",
      { text: "Guardado.", at: 10 },
      [failed(20)],
      "Falló.",
    ],
    [
      "a failure older than the confirmation",
      { text: "Guardado.", at: 30 },
      [failed(20)],
      "Guardado.",
    ],
    ["a failure whose read answered since", { text: "Guardado.", at: 10 }, [recovered(20)], null],
    ["the newest of two failures", { text: null, at: 0 }, [failed(20), failed(25)], "Otra."],
  ] as const)("%s", (_case, said, reads, expected) => {
    const texts = ["Falló.", "Otra."];
    expect(
      newestMessage(
        said,
        reads.map((read, index) => ({ read, text: texts[index] ?? "" })),
      ),
    ).toBe(expected);
  });
});
