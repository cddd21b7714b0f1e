; classify.asm -- say of each number in a list whether it is negative, zero
; or positive, and whether it is even or odd.
;
; The numbers sit in data cells, one CITE each, so every second cell holds
; one; the pointer p walks through them two cells at a time, and MOVE
; fetches the number it points at.  IFELSE takes its two blocks in
; parentheses, and a block may hold another decision.  The remainder r of a
; division by 2 is 0 for an even number, -1 or 1 for an odd one.  Compile it
; from the directory that holds lib/, the top of the source tree.
##<lib/control\.inc.
##<lib/output\.inc.
##<lib/cells\.inc.
numbers: CITE 12
        CITE ?(-7)
        CITE 0
        CITE 2147483647
        CITE ?(-2147483648)
        CITE 5
count:  CITE ?((count - numbers) / 2)
p:      CITE ?(numbers + 1)
one:    CITE 1
two:    CITE 2
i:      CITE 0
x:      CITE 0
r:      CITE 0
        FOR(i,count,MOVE(^p,x) ADD two,p COPY x,r,one DIV two,r MUL two,r SUB x,r PUTN(x) IFELSE(x,<,(PUTS( is negative)),(IFELSE(x,=,(PUTS( is zero)),(PUTS( is positive))))) IFELSE(r,=,(PUTS( and even)),(PUTS( and odd))) NEWLINE())
        END()
