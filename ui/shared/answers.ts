// The building blocks of the answer schemas each area declares in its own answers file.
import * as v from "valibot";

/** A schema as the call helpers use it: anything in, the checked value out. */
export type Checked<T> = v.GenericSchema<unknown, T>;

/** Numbers may travel as numeric text (exact decimals); both forms give a finite number. */
export const numeric = v.union([
  v.pipe(v.number(), v.finite()),
  v.pipe(
    v.string(),
    v.trim(),
    v.nonEmpty(),
    v.transform((text) => Number(text)),
    v.finite(),
  ),
]);

/** An identifier or number shown as text ("#12"), whichever form it travels in. */
export const shownText = v.pipe(
  v.union([v.string(), v.pipe(v.number(), v.finite())]),
  v.transform((value) => String(value)),
);

/** Text the backend may leave out or send as null. */
export const maybeText = v.nullish(v.string(), null);

/** Text that is empty when absent (notes, footers). */
export const textOrEmpty = v.nullish(v.string(), "");

/** A list of rows; a procedure that answers nothing has no rows. */
export function rowsOf<S extends v.GenericSchema>(row: S): Checked<v.InferOutput<S>[]> {
  return v.nullish(v.array(row), []);
}

/** Procedures answer a list of rows or one object; either way the first record, which must be there. */
export function firstRowOf<S extends v.GenericSchema>(row: S): Checked<v.InferOutput<S>> {
  return v.union([
    v.pipe(
      v.tupleWithRest([row], row),
      v.transform((items): v.InferOutput<S> => items[0]),
    ),
    row,
  ]);
}

/** The first row, or null when the answer has none (a closed cash drawer). */
export function firstRowOrNone<S extends v.GenericSchema>(
  row: S,
): Checked<v.InferOutput<S> | null> {
  return v.pipe(
    rowsOf(row),
    v.transform((items) => items[0] ?? null),
  );
}
