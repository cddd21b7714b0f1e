; count.asm -- print the numbers from 1 to 10, one to a line.
;
; FOR repeats its block as many times as the cell "ten" says and puts 1, 2,
; ... into the counter cell "i" before each pass; PUTN prints a cell in
; decimal and NEWLINE ends the line.  A program with a loop ends with END,
; which tells the loop how much of the program follows it.  The includes
; are found from the monitor's working directory: start it in the top
; directory of the source tree, the one that holds lib/, and compile
; examples/count.asm.
##<lib/control\.inc.
##<lib/output\.inc.
ten:    CITE 10
i:      CITE 0
        FOR(i,ten,PUTN(i) NEWLINE())
        END()
