##:PAIR ADD #0, #1
        OUTPUT nl
        PAIR(nl)
        STOP
nl:     CITE 10
