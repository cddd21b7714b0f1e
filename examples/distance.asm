; distance.asm -- arithmetic and a decision, without a single jump.
;
; Prints the distance between two numbers, |b - a|, in decimal.  The machine
; cannot branch, so the decision "is b - a negative?" becomes a number: NORM
; replaces a cell by a factor when its test passes and by 0 when it fails,
; and the program goes on computing with the result.
;
; The two-operand instructions work on cells: "SUB x, y" subtracts cell x
; from cell y, and the result always lands in the second cell.

        ADD  b, d           ; d = b                 (d starts at 0)
        SUB  a, d           ; d = b - a             (here 19 - 61 = -42)

        ADD  d, sign        ; sign = d
        NORM <, sign, minus2 ; sign = -2 if d < 0, else 0
        ADD  one, sign      ; sign = -1 or +1 ...
        MUL  sign, d        ; ... and d * sign is never negative

        ADD  d, tens        ; tens = d / 10
        DIV  ten, tens
        ADD  d, ones        ; ones = d - 10 * tens
        ADD  tens, t
        MUL  ten, t
        SUB  t, ones

        ADD  digit0, tens   ; turn both into digit characters
        ADD  digit0, ones
        << tens
        << ones
        << nl
        STOP

a:      CITE 61
b:      CITE 19
d:      CITE 0
sign:   CITE 0
tens:   CITE 0
ones:   CITE 0
t:      CITE 0
one:    CITE 1
minus2: CITE ?(-2)          ; a negative constant is written as an expression
ten:    CITE 10
digit0: CITE '0'
nl:     CITE 10
