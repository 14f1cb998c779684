import { describe, expect, test } from "vitest";
import { internationalPhone, whatsappReceiptAddress } from "./rules.ts";

describe("the customer's phone for WhatsApp", () => {
  test.each([
    ["+56 9 8765 4321", "56987654321"],
    ["9 8765 4321", "56987654321"],
    ["(09) 8765-4321", null],
    ["8765 4321", null],
    ["0056 9 8765 4321", "56987654321"],
    ["+54 11 2345 6789", "541123456789"],
    ["22 345 678", null],
    ["", null],
    [null, null],
  ])("%s → %s", (phone, expected) => {
    expect(internationalPhone(phone)).toBe(expected);
  });
});

test("the address carries the text encoded, to the number or to WhatsApp's chooser", () => {
  const text = "Boleta electrónica N° 12 de Almacén Rosa: https://t.cl/boleta/a_b-c?x=1&y=2";
  expect(whatsappReceiptAddress("+56 9 8765 4321", text)).toBe(
    `https://wa.me/56987654321?text=${encodeURIComponent(text)}`,
  );
  const chooser = new URL(whatsappReceiptAddress(null, text));
  expect(chooser.pathname).toBe("/");
  expect(chooser.searchParams.get("text")).toBe(text);
});
