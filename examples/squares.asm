; squares.asm -- a table of the squares of 1 to 12.
;
; The block of a loop is any sequence of statements: here a multiplication
; of the counter by itself between the library's printing macros.  Compile
; it from the top directory of the source tree, as count.asm.
##<lib/control\.inc.
##<lib/output\.inc.
##<lib/cells\.inc.
twelve: CITE 12
i:      CITE 0
square: CITE 0
        FOR(i,twelve,MOVE(i,square) MUL i,square PUTN(i) PUTS( x ) PUTN(i) PUTS( = ) PUTN(square) NEWLINE())
        END()
