Solo-stranded ARN
La música compuesta para bailar el saraband
bivariate Distribución binomial
Discard O hacer fuera con
Una rama local de alguna hermandad o asociación
Los rayos temblaron con elfin bengalas de relámpago de calor
Un nativo o habitante de Costa Rica
Para es un righteous cosa con Dios a repay aflicción a quienes teafligen,
Refiriendo al primer de dos cosas o las personas mencionadas (o el más tempranos uno o unos de varios)
Narrando a la ocurrencia de más de uno amable de individual (independiente de diferencias sexuales) en un interbreeding población
Terminología legal
Mientras hablaron y cuestionados juntos, Jesus él vino cerca, y fue con ellos.
El resto de las leyes de Judas, y sus guerras, y el valiant acciones qué él , y su grandeza, no es escrito; para eran extremadamente muchos.
El flujo de pensó
Entonces Yahweh el alcohol vendrá mightily encima te, entonces tú prophesy con ellos y será girado a otro hombre.
Mayoritariamente América del Norte occidental
El aspecto periódico del diecisiete-año locust
Una metáfora extendida
Para hay nadie te gustas, tampoco es allí cualquier Dios además te, según todo que hemos oído con nuestras orejas.
El tema presente
Un delgado supple ramita o caña
Va fuera o dejar
Aquel jarrón en el cuadro no es centrado
Una persona anciana
Llevado en el Oriente Medio y África del norte
Un estado de pobreza extrema
El agente sénior de un servicio de las fuerzas armadas
Carne de un guinea ave (especialmente de gallinas)
Codfish Preservado en sal
Una entrada a un anfiteatro o estadio
Una locomotora pequeña utilizó para mover coches alrededor pero no para hacer viajes
Cualquiera de varios cruciferous plantas del genus Brassica
Un pier aquello proporciona un sitio de aterrizaje en un río
Europeo kinglet con un negro-bordered parche de corona amarilla
Pausa a partes o componentes o perder cohesión o unidad
La planta que se mantiene a base de otra planta y obteniendo orgánico nutriment de él
Un organismo solo
Equipamiento de rescate que consta de un buoyant cinta o chaqueta para mantener una persona de inundar
Gorriones de Nuevo Mundo grande
Incapacidad para tolerar proteína de trigo (gluten)
Jesus dijo a ellos, "Más ciertamente te dices que los coleccionistas de impuesto y las prostitutas están introduciendo al reino del dios antes de que te.
La póliza de pulsar una situación peligrosa al borde de desastre (a los límites de seguridad)
El sufrimiento de Jesus en el Crucifixion
Pegado la bola a campo izquierdo superficial
Normalmente una reacción de ansia antes de que coito o examen pélvico
No habiendo la puesto o el gol sin duda puestos o constató
Tuve un pincel con peligro en mi manera de obrar
Una torre de apoyo utilizó para apoyar un puente
Viniendo después del clímax especialmente de una trama dramática o narrativa
De o perteneciente a o característica de Ruritania (o cualquiera otro país imaginario)
Un trabajador quién teases lana
Introduciendo a la tumba, vieron un hombre joven que sienta en el lado derecho, vestido en una toga blanca; y estuvieron asombrados.
Un altavoz de divertir
Una máquina que huellas
Año planetario
Junto a él estuvo Mattathias, Sammus, Ananias, Azarias, Urias, Ezekias, y Baalsamus en la mano derecha,
También he visto cordura bajo el sol de este modo, y parecía sumo a mí.
Un morbid miedo de fuego
Mayo el Señor te haces para aumentar y abundar enamorado hacia uno otro y hacia todos los hombres, incluso como también hacemos hacia ti,
Encima estos, la segunda muerte no tiene ningún poder, pero serán sacerdotes de Dios y de Cristo, y reinará con él mil años.
Un tónico o restorative (especialmente una bebida de licor)
Para behold, la tierra es bastante grande para ellos.
De animales o planta aquello tiene una concha delgada
Paseo el perro dos veces al día
Judas aprendió de él, y salió para cumplirle, le atacó, y matado le.
Un indignante rampage normalmente implicando ataques sexuales por hombres en mujeres
Los bailarines movieron en tiempo con la música
Paga demasiado poco
Por ahora I mentira abajo en el polvo.
La libertad informativa es parte del proceso de sentenciar
Le sigue,
La rama de geología que terremotos de estudios
Piety Por virtud de ser devout
Yahweh Me asomé cuatro craftsmen.
Entonces vuestra paz habría sido como un río y vuestro righteousness como las olas del mar.
Una sensación de alegría y orgullo
Quien llamó, aquellos también justificó.
Algo aquello extricates tú de vergüenza
Cortarán stock de ronda a diámetrode1 pulgadas
Su madera duradera está utilizada como timber o ruptura y tramado a cestas o escaños de silla
Una luz, disco plástico aproximadamente 10 pulgadas en diámetro
transpolar Rutas de aire
Qué era la cita de sumisión de vuestra propuesta?
Babylonia Israel conquistado en el siglo VI aC y exilió el Jews a Babilonia (dónde Daniel acaecía un counselor al rey)
Qué tipo de escultura prefieres?
Este viejo nag es bien roto en
Unrestrained Indulgencia en actividad sexual
Una ofrenda de una décima parte de algunos ingresos personales
Experimenta traslado de uno compuesto a otro
En aquel día, será dicho a Jerusalem, " no es temeroso, Zion.
Quienes eran en la ciudadela mantuvo hemming Israel en alrededor del santuario, y siempre buscado para hacerles daño y para fortalecer el Gentiles.
Divide injustamente y a un ventaja
Ser consciente de la verdad de algo
Un unsaturated rojo
No regulado o sancionado por ley
Una enfermedad de ganado (especialmente calves)
Riqueza que está heredado más que ganó
No es aquí.
Vagabundo hippies del sixties
Caballeros cased en acero
Los hijos de Joseph, quién nació a él en Egipto, era dos almas.
En un unattainable manera o a un unattainable grado
Un pastel dulce sazonado con sésamo o caraway semillas y limón
Un miembro del Algonquian personas anteriormente viviendo a lo largo del río de Tennessee
Ahora cuándo juegos seguros que vino cada quinto año estuvo mantenido en Rueda, y el rey era presente,
Quién, cuándo habían venido abajo, rogados para ellos, que podrían recibir el Alcohol Santo;
Haré esta ciudad un asombro y un hissing.
Genus De mucho-branched treelike o shrubby cactos con pronunció costillas y redondeados needlelike espinas y las flores nocturnas normalmente blancas
Evita responsabilidades y deberes, p. ej., por fingir para ser enfermo
En un unreasonably senseless manera
Un almirante de la fila más alta
Y Raguel llamado su mujer Edna, y dicho a ella, "Hermana, preparar el otro cuarto, y traer su en allí."
Estuvo autorizado para llevar una arma
El mundo académico
Las situaciones interpersonales en qué habla ocurre
Deficiente en tastefulness o belleza
La ley de aparear por animales machos
Incluso las juventudes faint y coger cansado, y los hombres jóvenes absolutamente caída;
Corren gusta muy hombres.
Y olvida que el pie les puede aplastar, o que el animal salvaje puede trample les.
Pájaros de juego terrestre del Mundo Viejo y Australia: bustards
Chuleta o partido con una hacha
Algas rojas comestibles
Semejanza de forma
Andrew Jackson expandió el poder de la presidencia allende qué era consuetudinario antes de su tiempo
Mediante horticultura
No he aprendido cordura, tampoco tengo el conocimiento del Santo Un.
Invierte con un título nuevo, oficina, o fila
Le perdí sorely
Será righteousness a nosotros, si observamos para hacer todo estos commandments antes de que Yahweh nuestro Dios, como nos ha mandado."
Enviar un envase recoge
" Ahora por tanto escribir esta canción para vosotros, y enseñarlo a los niños de Israel.
Personas quién vivió en tiempo pasado largo (especialmente durante el periodo histórico antes de la caída del Imperio Romano en Europa occidental)
Un unskilled persona quién intenta fijar o mend
Un trifling cantidad
Introdujeron al murar cuál perteneció a la casa para las salas de lado en todas partes, que se podrían mantener y no penetrar la pared de la casa.
Plato de armadura que protege la cofre
Peter, recordando, dicho a él, " Rabbi, cariz!
Y qué es los sitios altos de Judah?
El ladrido amargo utilizado como tónico
Gota un pleito
Tratando la distribución geográfica de animales y plantas
El efecto de interacción es significativo en el .01 nivel
Pintor cubista español (1887-1927)
Cualquier letra que expresa una intención para tomar (o forgo) alguna acción
Soy sated
prospera?
Afectuoso closeness
" Entra, habla a rey de Faraón de Egipto, que dejó los niños de Israel salen de su tierra."
La unidad básica de dinero en Guinea
Una mesa extendida con alimentario
Y lo que la tierra es que moran en, si es bueno o malo; y lo que ciudades son que moran en, si en campamentos, o en baluartes;
Su cara larga lugubriously reflejando un escondido y unexpressed compasión
Maaziah, Bilgai, y Shemaiah.
Altamente valorado como pedrería
El lago más grande en Europa
La lengua iraní hablada en el Parthian reino (250 BC a ANUNCIO 226)
Mis niños han ido fuera de mí, y son no más.
La escritura era una forma de terapia para él
Todo el mundo implicado en el bribery el caso ha sido identificado
El colesterol en lipoproteínasdedensidad alta
Comerás, pero no ser satisfecho.
Un genus de Sparidae
Serenely self-Poseído y libre de agitación especialmente en tiempo de estrés
" Pide, y será dado te.
Los niños de Gad y los niños de Reuben contestaron, refrán, " Tan Yahweh ha dicho a vuestros criados, así que hacemos.
Y les pagarás atrás con mal, porque se rebelaron, y no cumplió vuestra cara en paz."
Un exemplar de éxito
La operación que prepara para el carácter próximo para ser imprimido o mostrado en la línea próxima
unsettled Territorio
( Qué hombres sensatos han dicho por sus padres, y no lo ha escondido;
Un tipo de la tierra que consta de unconsolidated material de aluvión depositado recientemente o arena
Aquello el godless el hombre no puede reinar, que allí ser nadie a ensnare las personas.
Ve Éxodo 3:13-14.
Británico industrialist quién fabricó automóviles y creó un philanthropic fundación (1877-1963)
Ligero cedido por la combustión de illuminating gas
La mucosa de estómago era irregularmente ennegreció
Tiene éxito en obtener una puesto
Adder lengua
Hacer búsqueda
Cómo dices, ' El Hijo de Hombre tiene que ser lifted arriba?'
Retrata realista y sordid escenas de vida de ciudad
Pondrás el arca del covenant en él, y tú pantalla el arca con el velo.
Ahora los Demócratas son fuera
Localized necrosis Resultando de obstrucción del suministro de sangre
Con animación y vivacidad
Sí, el traidor ha tratado muy treacherously.
" Qué hacemos a Reina Vashti según ley, porque no ha hecho la licitación del Rey Ahasuerus por el eunuchs?"
Stout Hierba con flores un a un stalk
Convención política
Vías alimentaria smear de material obtenido del duodeno
Traslado de un seno y los músculos subyacentes (pectoralis importantes y pectoralis menor) y nodos de linfa en la axila adyacente
Cualquier orgánico compuesto conteniendo el grupo -CONH2
Cuándo vas a guerra en vuestra tierra contra el adversary quién oppresses te, entonces sonarás una alarma con las trompetas.
Apostó $2 encima número seis para colocar
Behold, saldrán a ti, y verás su manera y su doings.
Utilizado en algunos sistemas de clasificación para las plantas ahora incluidas en genus Verbesina
Yahweh Coto los extranjeros.
se parece a americano arborvitae
Genus De arbustos y hierbas sudafricanos cultivaron tan ornamentals
Todo al mismo tiempo
Los equipos toman turnos en murciélago intentando puntuar carreras
Como un ox
El glibness de un agente vendedordepresión alta
Cambio de una vocal sencilla a un diftongo
Englishman Y Pre-Raphaelite pintor (1829-1896)
Harás ninguna obra regular.
Teniendo pertinencia precisa o lógica al asunto a mano
La afección congénita en qué una persona tiene externa genitalia de un sexo y órganos de sexo interno del otro sexo
Profundamente honored
Un repentino recurrence o empeorando de síntomas
Han dividido mi tierra,
Dibujó $2,000 de la cuenta
Descendido de un antepasado común pero a través de líneas diferentes
Expresó suyo disentir en una opinión contraria
Su voz lleva muy bien en esta casa de ópera grande
Causa para acaecer un mestizo
Después de la obra de un día duro, yo vegetate delante de la televisión
Una correa del atrás de un paso de sillín bajo la cola del caballo
Shaped En la forma de la letra T
La cordillera divide los dos países
Entonces el sacerdote examinará la plaga; y behold, si su aspecto es más profundo que la piel, y el cabello en él es amarillo y delgado, entonces el sacerdote le pronunciará unclean.
El sueldo reclamado de gestión para trabajadores por sus representantes de unión
Habitar un nido, normalmente después de construir
Nubes de semilla
Y escribimos estas cosas a ti, que nuestra alegría puede ser cumplida.
` Tienes un novio,' pidió su inquilino probable pryingly
Un instrumento de medir para medir fuerzas electromotores actuales directas
No supo el marcador
Una martillo de poder powered por aire comprimido
Lanzó para algo (especialmente para una droga ilegal)
Tan entonces obras de muerte en nosotros, pero vida en ti.
Un azo el tinte utilizado como un ácido-indicador de base
Tampoco tiene vuestro handmaid rejoiced desde el día de mi ascenso hasta que ahora, exceptúa en ti, O Dios de Señor de Abraham.
Narrando a profundidades de océano de 2000 a 5000 metros
" Dice a Aaron, ' Ninguno de vuestra descendencia durante sus generaciones quién tiene un defecto se puede acercar para ofrecer el pan de su Dios.
Asomando preoccupation
Una persona quién admira
Alguien quién temporizes
Los metales nobles incluyen oro y plata y platino
Huelga `z' en el teclado
El paisaje está dominado por el Andes
Cuándo Rachel había aguantado Joseph, Jacob dijo a Laban, " Enviarme fuera, que puedo ir a mi sitio propio, y a mi país.
Una forma temprana de simulador de vuelo
Árboles y arbustos
De o narrando al Jacobins de la Revolución francesa
La mayoría de ellos es lenguas tonales pero hay excepciones importantes (p. ej., Swahili o Fula)
Una secuoya gigantesca
El producto de destilar
Adam y Eve cayeron
Verás muchísimo engañando en esta escuela
El valor aparente tan opposed al valor real
Causándolo para mover alrededor (normalmente enérgicamente)
Lecturas piadosas
Un regreso óptimo en capital
David dijo, " hay ninguno gusta aquello.
Gamba de jumbo
El calendario lunar en uso en Roma antigua
Colgó alrededor de la casa lethargically
Un móvil de mano radiotelephone para uso en una área dividida a secciones pequeñas, cada cual con su auriculardetransmisor de/gama corta propio
También le dio potestad para ejecutar juicio, porque es un hijo de hombre.
Fruta (especialmente melocotón) de quién carne no adhiere a la fosa
Fuente de un ligero-tinte marrón
Una ciudad en la parte asiática de Rusia
La grasa de vegetal del cacao aquello está extraído de licor de chocolate
Yahweh Dicho a mí, " Decirles, ' no remonta y no lucha; para no soy entre ti, lest te ser atacado antes de vuestros enemigos.'"
Para este es Dios amoroso, que mantenemos su commandments.
Afligido con cretinism
Envía algo vía una máquina de facsímil
La carencia de lluvia había deprimido el nivel de agua en el embalse
El viento y el mar pueden desplazar el centro del barco de gravedad a lo largo de tres hachas ortogonales
En una manera que implica o inclinado a conjetura y suposición
Seguro un sitio en una universidad, universidad, etc.
Como regla
De un sistema de cristal caracterizado por tres hachas iguales en ángulos derechos
Una fila provisional aguantada por agentes navales jóvenes en entrenar
Claro y distinto
thermic Energía
Ahab Hizo el Asherah; y Ahab hizo más todavía para provocar Yahweh, el Dios de Israel, para enfadar que todos los reyes de Israel quién era antes de que le.
Un himno que está cantado al final de un servicio como el clero y el coro retiran
Judah también luchará en Jerusalem; y la riqueza de todas las naciones circundantes será reunida junto: oro, plata, y ropa, en abundancia suma.
Un nativo o residente de Indiana
Acaecía famélico y deseado para comer, pero mientras preparaban, cayó a un trance.
Corrientes de las lágrimas corridas abajo mis ojos, porque no observan vuestra ley.
El salutary influencia de aire puro
Una sensación general de aburrimiento e insatisfacción
Un tibio templa
Una red que aguanta un signet
Para coger a la ligera o con entusiasmo
Ser capaz de sobra o dar arriba
Cogía una entrada para acelerar
Tomas arriba aquello que te no puso abajo, y reap aquello que te no cerda.'
Cortado de veal propio para asar
Hecho de superfine tela flamenca
Mueve sobre friskily a pesar de su edad
Un Mid-estado Atlántico en el Atlántico
Todavía mantiene su integridad, a pesar de que me incité en contra le, para arruinarle sin causa."
Una mujer quién es un patron o la mujer de un patron
Alemán bacteriologist quién desarrolló una prueba de diagnóstico para syphilis (1866-1925)
Lo he oído."
Juzgando del grosor de su habla había sido bebiendo fuertemente
Alguien quién aprecia vino
Inmediatamente el flujo de su sangre paró.
Tomó fuera los dioses extranjeros y el ídolo fuera de Yahweh casa, y todos los altares que había construido en la montaña de Yahweh casa y en Jerusalem, y lanzado les fuera de la ciudad.
Secretario permanente al presidente
Crea en mí un corazón limpio, O Dios.
El lado entero de una vaso de raíz a popa
Una pérdida de la capacidad de reconocer objetos por manejarles
Produciendo trigo bajo afecciones extensas
Nuestro bated entusiasmo
Asqueroso-mouthed y blasfemo
Pez para compliments
Venido conmigo de Líbano, mi novia, conmigo de Líbano.
Hilkiah Entregó el libro a Shaphan, y lo leyó.
Dibujó el niño de llanto cercano
Los hijos de Onam era Shammai y Jada.
El parallax de un ente celestial que utiliza dos puntos en la superficie de la tierra como la tierra rotates
Crecido para sus flores que se parece a hibiscus
Espinoso amarillo-arbusto florecido de los páramos de Europa e inglaterra Nuevas
Indígena de hierba íntegro peludo a southeastern Asia pero ampliamente cultivado para su fruta comestible lustrosa grande generalmente utilizado como vegetal
El grupo químico que da color a una molécula
No grumble, hermanos, en contra uno otro, de modo que no serás juzgado.
Viste dos bajo las alas que pasan encima a la jefa que es en el lado derecho.
cleave El hueso
La rama de la medicina concernida con el ojo y sus enfermedades
Un seine diseñado para ser puesto por dos botes alrededor de una escuela de peces y entonces cerrados en el fondo mediante una línea
Teniendo todas las calidades propio de la cosa especificaron
Mosca a una rabia
Jesus por tanto les contestó, " Mi docencia no es mina, pero su quién me envié.
Similar a americano angelica árbol pero menos espinoso
Arbusto venenoso de southeastern Estados Unidos que causan un rash encima contacto
Localmente troublesome weeds
Quién borró las limas forman mi disco duro?
Agua en una forma vaporosa diffused en la atmósfera pero abajo hirviendo temperatura
Un baile español en el tiempo triple acompañado por guitarra y castanets
Cualquier cosa añadió para llenar fuera de una totalidad
Ha sido capaz de vivir cómodamente desde su marido murió
Cualquier hongo del genus Pythium
Teorías aireadas sobre mejora socioeconómica
Cualquier cosa aquello precede algo similar en tiempo
Atracción el automovilístico encima
"' Si su ofrenda para un sacrificio de ofrendas de paz a Yahweh es del rebaño, cualquier macho o mujer, ofrecerá él sin defecto.
Un tipo de seta de lodo
La ley criminal de captar y llevando fuera a la fuerza un miembro familiar
Así que Samuel se sublevó y fue a Ramah.
Un reflex respuesta al pasaje de corriente eléctrica a través del ente
Y ahora, mi señor y maestro, si hay cualquier error en estas personas, y pecan contra su Dios, descubriremos lo que esta cosa es en qué ellos tropezón, y remontaremos y vencerles.
Dije, "O Señor, verdaderamente hablaste a principios de la creación, en el primer día, y dijo esto: 'tierra y cielo Dejados ser hechos,' y vuestra palabra perfeccionó la obra.
Un disorganized empresa
Auguring Circunstancias favorables y suerte buena
Yahweh Dicho a Samuel, " Escucha a la voz de las personas en todo que te decís; para no te han rehusado, pero me han rehusado como el rey encima les.
Un suelto-párrafo juntado
Un nativo o habitante de América Central
Flujos hacia el sur Bangkok pasado y empties al Golfo de Tailandia
El proceso natural por qué el ente repara él
Un oppressive encumbrance
Pasará que en vez de especias dulces, habrá rottenness; en vez de una cinta, una cuerda; en vez de cabello puesto bien, calvicie; en vez de una toga, un llevando de sackcloth; y marca en vez de belleza.
Teniendo la letra sucesiva unió junta
Puso arriba de las pilares antes de la sien, uno en la mano derecha y el otro en el izquierdo; y llamó el nombre de aquel en la mano derecha Jachin, y el nombre de aquel en el dejado Boaz.
Azariah El hijo de Nathan era sobre los agentes; Zabud el hijo de Nathan era ministro de jefe, el amigo del rey;
Una sala donde un juez tramita empresarial
Si el toro gores un criado macho o un criado hembra, treinta shekels de la plata será dada a su maestro, y el ox será apedreado.
El fenómeno del sedimento o la grava que acumulan
Alguien responsable para el mantenimiento de un golf curso
Un cóctel de gamba cocida fría y una salsa
Los retiros de Papa a Castelgondolfo cada verano
Te Quiénes odian el buenos, y querer el mal; quiénes desgarran de su piel, y su carne de de sus huesos;
Una droga (nombre de comercio Trental) utilizó para tratar claudication
Para Yahweh no forsake sus personas para el sake de su nombre sumo, porque ha complacido Yahweh para hacerte unas personas para él.
Un libro de Testamento Nuevo que contiene la primera epístola de Santo Paul al Thessalonians
Llamó uno de los criados a él y pidió qué iba en.
Enfermedad contagiosa
Un largo cassock con botones abajo el frente
Para esta causa la mujer ought para tener potestad sobre su jefa propia, debido a los ángeles.
La facilidad que consta de una área circunscrita de tierra o agua puso fuera para un deporte
Tocado con pequeño mallets
Añade detalles, como a una cuenta o idea
Independencia conseguida de Italia en 1929
Espectáculo una reacción emocional violenta
" Hijo de hombre, Nabucodonosor rey de Babilonia causó su ejército para servir un servicio sumo en contra Rueda.
Eres misapplying el nombre de este grupo religioso
Tan sorrowful todavía siempre rejoicing, tan pobre todavía haciendo muchos rico, como habiendo nada y todavía poseyendo todas las cosas.
Un disparaging plazo para una persona británica
Acaecido tenso, nervioso, o uneasy
Teniendo un spotted capa y cuernos pequeños y cuello muy largo y patas
Decora con obra de estuco
Indígena de árbol tropical perennifolio pequeño a Brasil e indias Del oeste pero presentados a Estados Unidos del sur
Ampliamente la seta comestible distribuida rica amarillo en color con un tapón liso y un aroma de albaricoque agradable
Una vela o flaming la linterna asegurada en un sconce
Los diez hermanos de Joseph bajaron para comprar grano de Egipto.
Dice Archippus, " Toma heed al ministerio que te ha recibido en el Señor, que lo cumples."
Apenas era día , Judas apareció en la llanura con tres mil hombres.
Monje italiano quién fundó el Benedictine orden aproximadamente 540 (480-547)
A él quién vence, a él daré del maná escondido, y le daré un hueso blanco, y en el hueso un nombre nuevo escrito qué nadie sabe pero él quién lo recibe.
La calidad de ser educado y respetable
Un sistema de scaffolds
Caracterizado por saquear o pillaging o marauding
La dimensión a través de un objeto tan opposed a su periodo o ancho
Estos son quienes fue sobre la Jordania en el primer mes, cuándo hubo overflowed todos sus bancos; y pusieron a vuelo todo quién vivió en los valles, ambos hacia el del este y hacia el del oeste.
Un caballo viejo suave, dócil y obediente
La clase de campesinos
El diablo fetch te!
Un paseo regular tomado como forma de ejercicio
Alguien quién es exitoso en acumular riqueza
Heredará alegría, una corona de gladness, y un everlasting nombre.
Narrando a o constando de dacita
Porra majestuosamente
De o narrando a ornitología
Yahweh Dicho a Moisés, " Entra a Faraón, para he hardened su corazón y el corazón de sus criados, que puedo asomar estos mis signos entre ellos;
La unidad básica de dinero en Costa Rica
EL área de popa de la cubierta superior de un barco
Batalla en Primera Guerra mundial (1917)
Un slanderous accusation
Cualquier prominencia del hueso frontal por encima de cada órbita
Libre de obligaciones o deberes
Gath, Mareshah, Ziph,
Un duro exterior cubriendo tan de algunas amebas y erizos de mar
La mujer concibió, y aburrir un hijo en aquella estación cuándo el tiempo vino alrededor, como Elisha había dicho a ella.
Sin las personas que viven allí
En una manera de deprimir o a un grado de deprimir
Un dirigente político quién busca apoyo por apelar a prejuicios y pasiones populares
Las calles kuwaitíes están tachadas con tiendas de lujo
La sala grande de un manor o castillo
Una versión de beta
Cantidades anormales de lluvia
Le has seguido quién es hateful en todas sus obras e invenciones.
Es profesor de cirugía en el Harvard Escuela Médica
Europeo blanco-floreció weed naturalizado en América del Norte
Horny Cobertura de plato y protegiendo parte de la superficie dorsal de los dígitos
El gills es violeta oscura al principio pero pronto girar marrón
Difiriendo de todo otros
Una vaso (como un yate) que puede ser chartered sin un capitán o tripulación o provisiones
No diseñado para ser echado fuera después de que uso
Puede da pan también?
Una bruja con poderes de divination
Jacob llamó a sus hijos, y dijo: " prpers Reúne junto, que te puedo decir aquello cuál pasará a ti en los días para venir.
Fotografié la escena del accidente
Un oficial cobrado con el cuidado de los caballos de príncipes o nobles
Vuestro dominion soporta por todas partes todas las generaciones.
Acuciar el tiempo y recordar vuestro oath.
El unvarnished candor de niños y personas viejos
Un grupo terrorista marxista formado en 1963 por intelectuales colombianos quién era inspirado en la Revolución cubana
Receptáculo donde algo (una pipa o sonda o fin de un hueso) está insertado
Además Yahweh habló a Moisés, refrán,
Medio-seguir vehículos blindados
Molten Rock en la costra de la tierra
Con mango y normalmente cilíndrico
Un cuadro imprimido producido de un fotográfico negativo
Una persona quién reúne
Una tos malvada
Oxígeno de suministros de un tanque de almacenamiento adosado
No existiendo en carácter o subject a explicación según leyes naturales
El residuary parte de la propiedad
Esto es John testimonio, cuándo el Jews envió sacerdotes y Levites de Jerusalem para pedirle, " Quién eres?"
Acosa por imponer humillando o tareas dolorosas, como en instituciones militares
Le amueblarás liberally fuera de vuestro rebaño, fuera de vuestro threshing piso, y fuera de vuestra prensa de vino.
Voluble Conversación
hay también un "largo" cubit aquello es más largo que un regular cubit por un handbreadth. (Ezekiel 43:13) cummin Cummin es una semilla aromática de Cuminum cyminum, pareciéndose a caraway en sabor y aspecto.
La cantidad que puede ser aguantado en el regazo
Concernido con o caracterizado por adhesión rigurosa a reconoció formas (especialmente en religión o arte)
Un leukocyte fácilmente stained con eosina
La marca atractiva o encantador
Teniendo imprevisible ups y downs
Un expressway en un país quehablaalemán
Los extranjeros obrarán vuestros campos y vuestras viñas.
Ilustrador inglés de varios de Dickens' novelas (1815-1882)
El etiolation de la tradición crítica
Caracterizado por muy prudente o fastidious selección
Un plexo de nervios autonómicos
Padres, no provoca vuestros niños, de modo que no serán desalentados.
No plenamente entendió
En todo likelihood
El niño asomó signos de abuso físico
Quandong Árboles
Funciona efficiently
Cambio o alterar en forma, aspecto, o carácter
En peligro de extinción
No caerás por la espada, pero huirás con vuestra vida, porque has puesto vuestra confianza en mí," dice Yahweh.'"
Jesus les contestó, "Más ciertamente te dices, me busco, no porque viste signos, pero porque comiste del loaves y estuvo llenado.
La ley de eliminar algo escrito o imprimió
Emitido a tropas de Estados Unidos en Segunda Guerra mundial
Un miembro del Siouan personas anteriormente viviendo en Iowa y Minnesota y Misuri
Un pesado woodscrew con una jefa cuadrada o hexagonal que está conducido en con una llave inglesa
No asomando juicio bueno
Oficinas de turismo de nacionalidades de buzos
Joseph tendrá dos porciones.
defoliate Los árboles con pesticides
La semilla redondeada-aguantando cápsula de un algodón o flax planta
Teniendo cesado para existir o vivo
Había ventanas en él y en sus arcos en todas partes.
El sitio donde voto de personas
Una obstrucción en una pipa o tubo
Los trabajadores fiables son generalmente unsupervised
El adorno que consta de la pintura aplicó a la cara y ente de seguro Amerindians antes de una batalla
Proporciona una conexión eléctrica continua a través de pinceles en stationary contactos
Incluso cuándo es enfermo, obra
Siendo capaz de absorber fluidos
Equipamiento de juego que consta de una barra horizontal para ser saltada o vaulted encima
Fasten O unir con un bucle
Grande grande-footed liebre norteamericana
